// The status page: fetches /status.json and plots each series over the last hour (or
// as much of it as the server has been up), against minutes before now. Every axis
// says its unit.
(function () {
  'use strict';

  var REFRESH_MS = 10000;

  function mib(bytes) { return bytes / (1024 * 1024); }

  // The rate per second of a cumulative field between two samples.
  function rate(field) {
    return function (s, prev) {
      if (!prev || s.t <= prev.t) return null;
      return Math.max(0, s[field] - prev[field]) * 1000 / (s.t - prev.t);
    };
  }
  function field(name) { return function (s) { return s[name]; }; }
  function count(v) { return String(Math.round(v)); }

  // Each plot: its canvas, the unit of its y axis (whole: counted in whole numbers,
  // so no tick falls between two), its lines (each with a colour and
  // the value of one sample; prev is the sample before it, for rates) and how the
  // latest value is shown.
  var plots = [
    { id: 'players', unit: 'players', whole: true, lines: [{ label: 'players', colour: '#2a7', value: field('players') }],
      show: count },
    { id: 'connections', unit: 'connections', legend: true, whole: true,
      lines: [{ label: 'telnet', colour: '#c63', value: field('telnet') },
              { label: 'web', colour: '#37c', value: field('web') }],
      show: function (v) { return v.join(' telnet, ') + ' web'; } },
    { id: 'commands', unit: 'commands per second',
      lines: [{ label: 'commands/s', colour: '#a52', value: rate('commands') }],
      show: function (v) { return v.toFixed(1) + '/s'; } },
    { id: 'resident', unit: 'MiB', lines: [{ label: 'MiB resident', colour: '#37c',
                                             value: function (s) { return mib(s.resident); } }],
      show: function (v) { return v.toFixed(1) + ' MiB'; } },
    { id: 'inuse', unit: 'MiB', lines: [{ label: 'MiB in use', colour: '#2a8a8a',
                                          value: function (s) { return mib(s.inuse); } }],
      show: function (v) { return v.toFixed(1) + ' MiB'; } },
    { id: 'allocs', unit: 'allocations per second',
      lines: [{ label: 'allocations/s', colour: '#c63', value: rate('allocs') }],
      show: function (v) { return Math.round(v) + '/s'; } },
    { id: 'tasks', unit: 'tasks', whole: true, lines: [{ label: 'tasks', colour: '#86c', value: field('tasks') }],
      show: count },
    { id: 'fds', unit: 'descriptors', whole: true, lines: [{ label: 'descriptors', colour: '#777', value: field('fds') }],
      show: count }
  ];

  plots.forEach(function (p) {
    p.chart = new Chart(document.getElementById(p.id), {
      type: 'line',
      data: {
        datasets: p.lines.map(function (l) {
          return { label: l.label, data: [], borderColor: l.colour, backgroundColor: l.colour,
                   pointRadius: 0, borderWidth: 2 };
        })
      },
      options: {
        animation: false,
        maintainAspectRatio: false,
        parsing: false,
        plugins: { legend: { display: !!p.legend } },
        scales: {
          x: { type: 'linear', min: -60, max: 0,
               title: { display: true, text: 'minutes ago' },
               ticks: { callback: function (v) { return -v; } } },
          y: { beginAtZero: true, title: { display: true, text: p.unit },
               ticks: { precision: p.whole ? 0 : undefined } }
        }
      }
    });
  });

  // "3 d 4 h", "2 h 5 min", "4 min 10 s".
  function duration(s) {
    var d = Math.floor(s / 86400), h = Math.floor(s % 86400 / 3600);
    var m = Math.floor(s % 3600 / 60), sec = Math.floor(s % 60);
    if (d > 0) return d + ' d ' + h + ' h';
    if (h > 0) return h + ' h ' + m + ' min';
    return m + ' min ' + sec + ' s';
  }

  function draw(status) {
    var samples = status.samples;
    // A server up for less than the hour shows what it has, and at least a minute.
    var first = samples.length ? (samples[0].t - status.now) / 60000 : -60;
    var min = Math.max(-60, Math.min(-1, Math.floor(first)));
    plots.forEach(function (p) {
      var latest = p.lines.map(function (l, n) {
        var points = [];
        var last = null;
        samples.forEach(function (sample, i) {
          var v = l.value(sample, i > 0 ? samples[i - 1] : null);
          if (v === null || v === undefined) return;
          points.push({ x: (sample.t - status.now) / 60000, y: v });
          last = v;
        });
        p.chart.data.datasets[n].data = points;
        return last;
      });
      p.chart.options.scales.x.min = min;
      p.chart.update();
      var known = latest.every(function (v) { return v !== null; });
      document.getElementById('now-' + p.id).textContent =
          !known ? '' : p.show(latest.length === 1 ? latest[0] : latest);
    });
    document.getElementById('uptime').textContent = duration(status.uptime || 0);
    document.getElementById('updated').textContent =
      samples.length + ' samples, updated ' + new Date(status.now).toLocaleTimeString();
  }

  function refresh() {
    fetch('/status.json', { cache: 'no-store' })
      .then(function (r) { return r.json(); })
      .then(draw)
      .catch(function () {
        document.getElementById('updated').textContent = 'the server does not answer';
      });
  }

  refresh();
  setInterval(refresh, REFRESH_MS);
})();
