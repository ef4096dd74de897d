// Search and filters on Problems and Reviews: the list follows the form as the user
// types or chooses (without a page load, so the search box keeps its focus), each
// settled change becomes an address of its own (a bookmark, and a step of the back
// button), and "/" focuses the search box. Without scripts the form's Apply button
// does the same with a page load. Also "Check all shown" for the bulk change.
(function () {
  'use strict';
  var form = document.getElementById('filter-form');
  if (!form) return;
  var search = document.getElementById('f-q');
  var pending = null;
  var current = null;

  function typing(el) {
    if (!el) return false;
    var tag = el.tagName;
    return tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT' || el.isContentEditable;
  }

  // The form as an address, without the empty fields, so the address stays short.
  function address() {
    var params = new URLSearchParams();
    new FormData(form).forEach(function (value, name) {
      if (String(value).trim() !== '') params.append(name, value);
    });
    var query = params.toString();
    return form.getAttribute('action') + (query ? '?' + query : '');
  }

  // Puts the page at `url` in place of this one's results, count and bulk address.
  function show(url, push) {
    if (current) current.abort();
    var controller = new AbortController();
    current = controller;
    fetch(url, { signal: controller.signal, headers: { Accept: 'text/html' } })
      .then(function (res) { return res.text(); })
      .then(function (html) {
        var doc = new DOMParser().parseFromString(html, 'text/html');
        ['results', 'match-count'].forEach(function (id) {
          var fresh = doc.getElementById(id);
          var old = document.getElementById(id);
          if (fresh && old) old.replaceWith(fresh);
        });
        var next = document.querySelector('#bulk-form input[name="next"]');
        var freshNext = doc.querySelector('#bulk-form input[name="next"]');
        if (next && freshNext) next.value = freshNext.value;
        if (push) history.pushState({ filtered: true }, '', url);
        wireCheckAll();
      })
      .catch(function (err) {
        if (err && err.name === 'AbortError') return;
        // Offline or refused: the ordinary page load says what went wrong.
        window.location.assign(url);
      });
  }

  function changed(delay) {
    clearTimeout(pending);
    pending = setTimeout(function () {
      var url = address();
      if (url === location.pathname + location.search) return;
      show(url, true);
    }, delay);
  }

  form.addEventListener('input', function (e) {
    changed(e.target === search ? 250 : 0);
  });
  form.addEventListener('change', function (e) {
    if (e.target !== search) changed(0);
  });
  form.addEventListener('submit', function (e) {
    e.preventDefault();
    clearTimeout(pending);
    show(address(), address() !== location.pathname + location.search);
  });

  // Back and forward: the form and the list follow the address.
  window.addEventListener('popstate', function () {
    var params = new URLSearchParams(location.search);
    Array.prototype.forEach.call(form.elements, function (el) {
      if (!el.name || el.type === 'hidden' || el.type === 'submit') return;
      el.value = params.get(el.name) || '';
      if (el.tagName === 'SELECT' && el.selectedIndex < 0) el.selectedIndex = 0;
    });
    show(location.pathname + location.search, false);
  });

  document.addEventListener('keydown', function (e) {
    if (e.defaultPrevented || e.ctrlKey || e.metaKey || e.altKey) return;
    if (e.key !== '/' || typing(document.activeElement) || !search) return;
    e.preventDefault();
    search.focus();
    search.select();
  });

  function wireCheckAll() {
    var button = document.getElementById('check-all');
    if (!button) return;
    button.hidden = !document.querySelector('.prow-pick');
    button.onclick = function () {
      var boxes = document.querySelectorAll('.prow-pick');
      var all = Array.prototype.every.call(boxes, function (b) { return b.checked; });
      Array.prototype.forEach.call(boxes, function (b) { b.checked = !all; });
    };
  }
  wireCheckAll();
})();
