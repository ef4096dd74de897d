// Behaviour shared by every page: the day/night switch, the floating header's shadow,
// confirmation of destructive buttons, the keyboard help on "?", Ctrl+Z for the Undo of
// the change just made, the navigation's scroll hint on narrow screens, and wide strips
// (the heat map) that open on their newest end; and the sign-in code box of the account
// sign-in (Settings and onboarding).
(function () {
  'use strict';
  var root = document.documentElement;
  var KEY = 'drillwise-theme';

  function current() { return root.getAttribute('data-theme') === 'dark' ? 'dark' : 'light'; }

  function apply(theme) {
    if (theme === 'dark') root.setAttribute('data-theme', 'dark');
    else root.removeAttribute('data-theme');
    try { localStorage.setItem(KEY, theme); } catch (e) { /* private mode: this page only */ }
    var toggle = document.getElementById('theme-toggle');
    if (toggle) toggle.setAttribute('aria-pressed', theme === 'dark' ? 'true' : 'false');
  }

  var toggle = document.getElementById('theme-toggle');
  if (toggle) {
    toggle.setAttribute('aria-pressed', current() === 'dark' ? 'true' : 'false');
    toggle.addEventListener('click', function () { apply(current() === 'dark' ? 'light' : 'dark'); });
  }

  // Another window of the app switched the theme: follow it.
  window.addEventListener('storage', function (e) {
    if (e.key === KEY && (e.newValue === 'dark' || e.newValue === 'light') && e.newValue !== current()) apply(e.newValue);
  });

  var nav = document.getElementById('topnav');
  if (nav) {
    var onScroll = function () { nav.classList.toggle('stuck', window.scrollY > 4); };
    window.addEventListener('scroll', onScroll, { passive: true });
    onScroll();
  }

  document.addEventListener('submit', function (e) {
    var submitter = e.submitter;
    var text = (submitter && submitter.getAttribute('data-confirm')) || e.target.getAttribute('data-confirm');
    if (text && !window.confirm(text)) e.preventDefault();
  });

  // The skip link moves the focus itself: following a fragment only moves the reading
  // position in some engines, and the next Tab would start from the top again.
  var skip = document.querySelector('.skip-link');
  var main = document.getElementById('main');
  if (skip && main) {
    skip.addEventListener('click', function (e) {
      e.preventDefault();
      main.focus();
      main.scrollIntoView({ block: 'start' });
    });
  }

  // A field keeps its own keys: Ctrl+Z in a text box undoes typing, "?" is a character.
  function typing(el) {
    if (!el) return false;
    var tag = el.tagName;
    return tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT' || el.isContentEditable;
  }

  var help = document.getElementById('keys-help');
  document.addEventListener('keydown', function (e) {
    if (e.defaultPrevented || typing(document.activeElement)) return;
    if (e.key === '?' && !e.ctrlKey && !e.metaKey && !e.altKey && help && !help.open) {
      e.preventDefault();
      help.showModal();
      return;
    }
    if ((e.key === 'z' || e.key === 'Z') && (e.ctrlKey || e.metaKey) && !e.shiftKey && !e.altKey) {
      var undo = document.getElementById('undo-form');
      if (!undo || undo.dataset.sent) return;
      e.preventDefault();
      undo.dataset.sent = '1';
      undo.requestSubmit();
    }
  });
  if (help) help.addEventListener('click', function (e) { if (e.target === help) help.close(); });

  // The navigation scrolls sideways when it does not fit: fade the edge that hides links
  // and bring the current page's link into view.
  var links = document.getElementById('nav-links');
  if (links) {
    var hint = function () {
      var max = links.scrollWidth - links.clientWidth;
      links.classList.toggle('more-left', links.scrollLeft > 2);
      links.classList.toggle('more-right', max - links.scrollLeft > 2);
    };
    var active = links.querySelector('a.active');
    if (active && links.scrollWidth > links.clientWidth) {
      links.scrollLeft = Math.max(0, active.offsetLeft - (links.clientWidth - active.offsetWidth) / 2);
    }
    links.addEventListener('scroll', hint, { passive: true });
    window.addEventListener('resize', hint);
    hint();
  }

  // Strips that read oldest to newest open at the newest end.
  Array.prototype.forEach.call(document.querySelectorAll('[data-scroll-end]'), function (el) {
    el.scrollLeft = el.scrollWidth;
  });

  // ---- the account sign-in code ------------------------------------------------------------
  // Shows the code the service's page shows, as the service wrote it, and counts down the
  // time the sign-in stays open; calls `expired` once it ran out. Returns a stop function.
  window.drillwiseShowSignInCode = function (code, expiresIn, expired) {
    var box = document.getElementById('account-code');
    if (!box || !code) return function () {};
    document.getElementById('account-user-code').textContent = code;
    var left = document.getElementById('account-time-left');
    var ends = Date.now() + Math.max(1, expiresIn || 900) * 1000;
    box.hidden = false;
    function tick() {
      var s = Math.max(0, Math.round((ends - Date.now()) / 1000));
      left.textContent = 'Waiting for you in the browser \u00b7 ' + Math.floor(s / 60) + ':' + ('0' + (s % 60)).slice(-2) + ' left';
      if (s === 0) { stop(); box.hidden = true; if (expired) expired(); }
    }
    var timer = setInterval(tick, 1000);
    function stop() { clearInterval(timer); }
    tick();
    return function () { stop(); box.hidden = true; };
  };

  // ---- an account exchange that failed -------------------------------------------------------
  // The background exchange retries by itself: while the page shows its failure, look
  // again every 5 s, and take the failure away as soon as an exchange succeeded.
  var pill = document.getElementById('account-pill');
  if (pill && pill.classList.contains('sync-err')) {
    var look = setInterval(function () {
      fetch('/drillwise/status', { headers: { Accept: 'application/json' } })
        .then(function (r) { return r.json(); })
        .then(function (s) {
          if (!s.pill || s.pill.state === 'err') return;
          clearInterval(look);
          pill.className = 'sync-pill' + (s.pill.state ? ' sync-' + s.pill.state : '');
          pill.title = 'Drillwise account: ' + s.pill.label;
          pill.querySelector('.sync-label').textContent = s.pill.label;
          var notice = document.getElementById('account-sync-error');
          if (notice) notice.remove();
        })
        .catch(function () {});
    }, 5000);
  }
})();
