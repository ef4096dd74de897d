// The onboarding page: account sign-in (as on Settings), a live progress line while a
// practice-site connect runs its first sync, and the step on to Today once it is done.
(function () {
  'use strict';
  var main = document.querySelector('main.onboarding');
  if (!main) return;

  // Finished: go on to Today by itself.
  if (main.hasAttribute('data-auto-open-today')) {
    setTimeout(function () { window.location.href = '/'; }, 1500);
  }

  // ---- connect: the request runs for as long as the sign-in and the first sync take ----
  var box = document.getElementById('sync-progress');
  if (box) {
    var phase = document.getElementById('sync-phase');
    var detail = document.getElementById('sync-detail');
    var bar = document.getElementById('sync-bar');
    var stop = document.getElementById('sync-stop');
    var timer = null;
    var draw = function (p) {
      box.hidden = false;
      if (!p.active) return;
      phase.textContent = (p.label ? p.label + ': ' : '') + (p.phase || 'Working…');
      var fill = bar.firstElementChild;
      if (p.total > 0) {
        bar.classList.remove('indeterminate');
        fill.style.width = Math.max(0, Math.min(100, Math.round(100 * p.current / p.total))) + '%';
        detail.textContent = p.current + ' of ' + p.total + (p.detail ? ' · ' + p.detail : '');
      } else {
        bar.classList.add('indeterminate');
        fill.style.width = '';
        detail.textContent = p.detail || '';
      }
      stop.hidden = false;
      stop.disabled = !!p.cancelling;
    };
    var poll = function () {
      fetch('/sync/progress', { cache: 'no-store' })
        .then(function (r) { return r.ok ? r.json() : null; })
        .then(function (p) { if (p) draw(p); })
        .catch(function () {});
    };
    stop.addEventListener('click', function () {
      stop.disabled = true;
      fetch('/sync/cancel', { method: 'POST' }).catch(function () {});
    });
    document.querySelectorAll('form[data-connect]').forEach(function (form) {
      form.addEventListener('submit', function () {
        document.querySelectorAll('form[data-connect] button').forEach(function (b) { b.disabled = true; });
        box.hidden = false;
        if (!timer) timer = setInterval(poll, 700);
      });
    });
    if (box.hasAttribute('data-active')) { box.hidden = false; timer = setInterval(poll, 700); }
  }

  // ---- account sign-in --------------------------------------------------------------------
  // The sign-in request: GitHub through the account service; inside the desktop app the
  // browser comes back to it when the sign-in is done.
  function accountSignIn() {
    var body = { provider: 'github' };
    if (/DrillwiseApp/.test(navigator.userAgent)) body.return_to = 'drillwise://account/connected';
    return body;
  }
  var connect = document.getElementById('account-connect');
  var status = document.getElementById('account-status');
  if (connect) {
    connect.addEventListener('click', function () {
      connect.disabled = true;
      status.textContent = 'Opening the sign-in page…';
      fetch('/drillwise/connect', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(accountSignIn()) })
        .then(function (r) { return r.json().then(function (j) { return { ok: r.ok, body: j }; }); })
        .then(function (res) {
          if (!res.ok || !res.body.authorization_url) throw new Error(res.body.error || res.body.detail || 'Sign-in is not available.');
          window.open(res.body.authorization_url, '_blank', 'noopener');
          status.textContent = 'Finish signing in in your browser…';
          var every = Math.max(2, res.body.interval || 5) * 1000;
          var hideCode = window.drillwiseShowSignInCode(res.body.user_code, res.body.expires_in, function () {
            clearInterval(t);
            connect.disabled = false;
            status.textContent = 'The sign-in code expired. Sign in again for a new one.';
          });
          var t = setInterval(function () {
            fetch('/drillwise/poll', { method: 'POST' })
              // A 400 is a failure on the way (service unreachable): the sign-in still waits.
              .then(function (r) { return r.json().then(function (p) { p.transient = !r.ok; return p; }); })
              .then(function (p) {
                if (p.status === 'connected') { clearInterval(t); window.location.href = '/onboarding?account=connected'; }
                else if (p.transient) { status.textContent = p.error || ''; }
                else if (p.status === 'error' || p.status === 'idle') {
                  clearInterval(t);
                  hideCode();
                  connect.disabled = false;
                  status.textContent = p.error || 'Sign-in was not completed.';
                }
              })
              .catch(function () {});
          }, every);
        })
        .catch(function (err) { connect.disabled = false; status.textContent = err.message; });
    });
  }
})();
