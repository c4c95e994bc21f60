// The status page: fetches /status.json and plots each series over the last hour (or
// as much of it as the server has been up), against minutes before now.
(function () {
  'use strict';

  var REFRESH_MS = 10000;

  function mib(bytes) { return bytes / (1024 * 1024); }

  // Each plot: its canvas, its colour and the value of one sample (prev is the
  // sample before it, for rates).
  var series = [
    { id: 'players', label: 'players', colour: '#2a7', value: function (s) { return s.players; },
      show: function (v) { return String(v); } },
    { id: 'inuse', label: 'MiB in use', colour: '#37c', value: function (s) { return mib(s.inuse); },
      show: function (v) { return v.toFixed(1) + ' MiB'; } },
    { id: 'allocs', label: 'allocations/s', colour: '#c63',
      value: function (s, prev) {
        if (!prev || s.t <= prev.t) return null;
        return Math.max(0, s.allocs - prev.allocs) * 1000 / (s.t - prev.t);
      },
      show: function (v) { return Math.round(v) + '/s'; } },
    { id: 'tasks', label: 'tasks', colour: '#86c', value: function (s) { return s.tasks; },
      show: function (v) { return String(v); } }
  ];

  series.forEach(function (s) {
    s.chart = new Chart(document.getElementById(s.id), {
      type: 'line',
      data: { datasets: [{ label: s.label, data: [], borderColor: s.colour,
                           backgroundColor: s.colour, pointRadius: 0, borderWidth: 2 }] },
      options: {
        animation: false,
        maintainAspectRatio: false,
        parsing: false,
        plugins: { legend: { display: false } },
        scales: {
          x: { type: 'linear', min: -60, max: 0,
               title: { display: true, text: 'minutes ago' },
               ticks: { callback: function (v) { return -v; } } },
          y: { beginAtZero: true }
        }
      }
    });
  });

  function draw(status) {
    var samples = status.samples;
    series.forEach(function (s) {
      var points = [];
      var last = null;
      samples.forEach(function (sample, i) {
        var v = s.value(sample, i > 0 ? samples[i - 1] : null);
        if (v === null) return;
        points.push({ x: (sample.t - status.now) / 60000, y: v });
        last = v;
      });
      s.chart.data.datasets[0].data = points;
      // A server up for less than the hour shows what it has, and at least a minute.
      var first = samples.length ? (samples[0].t - status.now) / 60000 : -60;
      s.chart.options.scales.x.min = Math.max(-60, Math.min(-1, Math.floor(first)));
      s.chart.update();
      document.getElementById('now-' + s.id).textContent = last === null ? '' : s.show(last);
    });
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
