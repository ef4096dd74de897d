// The settings page: runs practice-site syncs as script requests while drawing their
// progress, applies a wallpaper as soon as it is picked, and drives the account sign-in.
(function () {
  'use strict';

  // ---- practice-site sync with a live progress bar ----------------------------------
  var box = document.getElementById('sync-progress');
  var bar = document.getElementById('sync-bar');
  var phase = document.getElementById('sync-phase');
  var detail = document.getElementById('sync-detail');
  var stop = document.getElementById('sync-stop');
  var polling = null;

  function draw(p) {
    box.hidden = false;
    phase.textContent = (p.label ? p.label + ': ' : '') + (p.phase || 'Working…');
    var fill = bar.firstElementChild;
    if (p.total > 0) {
      bar.classList.remove('indeterminate');
      var pct = Math.max(0, Math.min(100, Math.round(100 * p.current / p.total)));
      fill.style.width = pct + '%';
      bar.setAttribute('aria-valuenow', String(pct));
      detail.textContent = p.current + ' of ' + p.total + (p.detail ? ' · ' + p.detail : '');
    } else {
      bar.classList.add('indeterminate');
      fill.style.width = '';
      bar.removeAttribute('aria-valuenow');
      detail.textContent = p.detail || '';
    }
    stop.disabled = !!p.cancelling;
    if (p.cancelling) stop.textContent = 'Stopping…';
  }

  function poll(onIdle) {
    fetch('/sync/progress', { cache: 'no-store' })
      .then(function (r) { return r.ok ? r.json() : null; })
      .then(function (p) {
        if (!p) return;
        if (p.active) draw(p);
        else if (onIdle) onIdle();
      })
      .catch(function () { /* the next tick tries again */ });
  }

  function startPolling(onIdle) {
    if (polling) return;
    poll(onIdle);
    polling = setInterval(function () { poll(onIdle); }, 700);
  }

  if (box) {
    stop.addEventListener('click', function () {
      stop.disabled = true;
      fetch('/sync/cancel', { method: 'POST' }).catch(function () {});
    });

    document.querySelectorAll('form[data-sync]').forEach(function (form) {
      form.addEventListener('submit', function (e) {
        e.preventDefault();
        document.querySelectorAll('form[data-sync] button').forEach(function (b) { b.disabled = true; });
        // A connect first waits for the user's sign-in; its sync shows once it starts.
        draw({ phase: form.getAttribute('data-waiting') || 'Starting…', total: 0 });
        startPolling(null);
        fetch(form.action, { method: 'POST', body: new URLSearchParams(new FormData(form)) })
          .then(function (r) { window.location.href = r.url || '/settings'; })
          .catch(function () { window.location.reload(); });
      });
    });

    // A sync started elsewhere (another window, the menu bar) is still running.
    if (box.hasAttribute('data-active')) startPolling(function () { window.location.reload(); });
  }

  // ---- wallpaper: apply on pick ------------------------------------------------------
  var wallForm = document.getElementById('wallpaper-form');
  if (wallForm) {
    var apply = document.getElementById('wallpaper-apply');
    if (apply) apply.hidden = true;
    wallForm.addEventListener('change', function () { wallForm.requestSubmit(); });
  }

  // ---- account sign-in ------------------------------------------------------------------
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
      fetch('/drillwise/connect', {
        method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(accountSignIn())
      })
        .then(function (r) { return r.json().then(function (j) { return { ok: r.ok, body: j }; }); })
        .then(function (res) {
          if (!res.ok || !res.body.authorization_url) throw new Error(res.body.error || res.body.detail || 'Sign-in is not available.');
          window.open(res.body.authorization_url, '_blank', 'noopener');
          status.textContent = 'Finish signing in in your browser…';
          var every = Math.max(2, res.body.interval || 5) * 1000;
          var hideCode = window.drillwiseShowSignInCode(res.body.user_code, res.body.expires_in, function () {
            clearInterval(timer);
            connect.disabled = false;
            status.textContent = 'The sign-in code expired. Sign in again for a new one.';
          });
          var timer = setInterval(function () {
            fetch('/drillwise/poll', { method: 'POST' })
              // A 400 is a failure on the way (service unreachable): the sign-in still waits.
              .then(function (r) { return r.json().then(function (p) { p.transient = !r.ok; return p; }); })
              .then(function (p) {
                if (p.status === 'connected') { clearInterval(timer); window.location.reload(); }
                else if (p.transient) { status.textContent = p.error || ''; }
                else if (p.status === 'error' || p.status === 'idle') {
                  clearInterval(timer);
                  hideCode();
                  connect.disabled = false;
                  status.textContent = p.error || 'Sign-in was not completed.';
                }
              })
              .catch(function () {});
          }, every);
        })
        .catch(function (err) {
          connect.disabled = false;
          status.textContent = err.message;
        });
    });
  }
})();
