// A small CommonJS module loader. The terminal is packaged as separate modules that
// call require(); the build wraps each one in a function registered here, so the
// page can load them all as one plain script.
var veskarModules = (function () {
  'use strict';
  var factories = {};
  var loaded = {};

  // The name of the module that a require() of name in module base means.
  function resolve(base, name) {
    if (name.charAt(0) !== '.') return name;
    var parts = base.split('/');
    parts.pop();
    name.split('/').forEach(function (part) {
      if (part === '..') parts.pop();
      else if (part !== '.' && part !== '') parts.push(part);
    });
    return parts.join('/').replace(/\.js$/, '');
  }

  function load(name) {
    if (loaded[name]) return loaded[name].exports;
    var factory = factories[name];
    if (!factory) throw new Error('no module named ' + name);
    var module = { exports: {} };
    loaded[name] = module;
    factory.call(module.exports, module.exports, function (dep) {
      return load(resolve(name, dep));
    }, module);
    return module.exports;
  }

  return {
    define: function (name, factory) { factories[name] = factory; },
    require: load
  };
})();
