// Settings → Scheduler: runs the parameter fit as a script request and draws its
// progress until it ends, then shows the page again with the result (or says why the
// fit stopped). Without this script the same forms post and come back to the section.
(function () {
  'use strict';

  var box = document.getElementById('fit-progress');
  var start = document.getElementById('fit-start');
  var stop = document.getElementById('fit-stop');
  if (!box || !start || !stop) return;
  var bar = document.getElementById('fit-bar');
  var label = document.getElementById('fit-label');
  var startButton = start.querySelector('button');
  var stopButton = stop.querySelector('button');
  var timer = null;
  var JSON_HEADERS = { Accept: 'application/json' };

  function draw(p) {
    box.hidden = false;
    label.textContent = p.label || 'Fitting…';
    var fill = bar.firstElementChild;
    if (p.total > 0) {
      bar.classList.remove('indeterminate');
      var pct = Math.max(0, Math.min(100, Math.round(100 * p.current / p.total)));
      fill.style.width = pct + '%';
      bar.setAttribute('aria-valuenow', String(pct));
    } else {
      bar.classList.add('indeterminate');
      fill.style.width = '';
      bar.removeAttribute('aria-valuenow');
    }
  }

  function finish(p) {
    clearInterval(timer);
    timer = null;
    if (p.state === 'done') {
      // The page shows the stored result with its buttons.
      window.location.replace('/settings?fitted=' + Date.now() + '#scheduler');
      return;
    }
    draw(p);
    stopButton.disabled = true;
    startButton.disabled = false;
  }

  function poll() {
    fetch('/fsrs/fit/progress', { cache: 'no-store' })
      .then(function (r) { return r.ok ? r.json() : null; })
      .then(function (p) {
        if (!p) return;
        if (p.state === 'running') draw(p);
        else if (p.state !== 'idle') finish(p);
      })
      .catch(function () { /* the next tick tries again */ });
  }

  function follow() {
    if (timer) return;
    startButton.disabled = true;
    stopButton.disabled = false;
    poll();
    timer = setInterval(poll, 500);
  }

  start.addEventListener('submit', function (e) {
    e.preventDefault();
    startButton.disabled = true;
    draw({ label: 'Reading your reviews', current: 0, total: 0 });
    fetch('/fsrs/fit', { method: 'POST', headers: JSON_HEADERS })
      .then(function () { follow(); })
      .catch(function () { startButton.disabled = false; });
  });

  stop.addEventListener('submit', function (e) {
    e.preventDefault();
    stopButton.disabled = true;
    label.textContent = 'Stopping…';
    fetch('/fsrs/fit/stop', { method: 'POST', headers: JSON_HEADERS }).catch(function () {});
  });

  if (box.hasAttribute('data-active')) follow();
})();
