// The day or night look, applied from the head before the first paint so a night-time
// page never flashes white: the choice stored by the switch (app.js), else the system's.
(function () {
  try {
    var t = localStorage.getItem('drillwise-theme');
    if (t !== 'dark' && t !== 'light') {
      t = window.matchMedia && window.matchMedia('(prefers-color-scheme: dark)').matches ? 'dark' : 'light';
    }
    if (t === 'dark') document.documentElement.setAttribute('data-theme', 'dark');
  } catch (e) {}
})();
