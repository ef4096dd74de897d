// Behaviour shared by every page: the day/night switch, the floating header's shadow,
// and confirmation of destructive buttons.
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
})();
