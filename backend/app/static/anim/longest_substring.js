(function (root) {
  const A = window.DrillwiseAnim;
  const s = 'abcbdeaf';
  A.mount(root, {
    label: 'Longest Substring Without Repeating Characters, sliding window',
    input: `s = "${s}"`,
    code: `
def lengthOfLongestSubstring(s):
    charSet = set()
    l = 0
    res = 0
    for r in range(len(s)):
        while s[r] in charSet:
            charSet.remove(s[l])
            l += 1
        charSet.add(s[r])
        res = max(res, r - l + 1)
    return res`,
    run(show) {
      const charSet = new Set();
      let l = 0;
      let res = 0;
      const view = (r, o) => [
        A.array('s', s.split(''), { pointers: { l: l, r: r }, marks: o.marks, window: r === null ? null : [l, r], windowTone: o.wt || 'active' }),
        A.set('charSet (letters in the window)', charSet, { marks: o.sm }),
        A.vars('', [['window', r === null ? '–' : r - l + 1], ['res', res, o.rt]]),
      ];
      show('The window s[l..r] never holds a letter twice; charSet holds its letters. Grow it with r; on a repeat, shrink it from the left.', view(null, {}), [2, 3, 4]);
      for (let r = 0; r < s.length; r++) {
        while (charSet.has(s[r])) {
          show(`'${s[r]}' is already in the window. Remove s[${l}] = '${s[l]}' and move l right.`,
            view(r, { marks: { [r]: 'danger', [l]: 'warn' }, sm: { [s[r]]: 'danger' } }), [6, 7, 8]);
          charSet.delete(s[l]);
          l++;
        }
        charSet.add(s[r]);
        const better = r - l + 1 > res;
        res = Math.max(res, r - l + 1);
        show(`Add '${s[r]}': the window "${s.slice(l, r + 1)}" has length ${r - l + 1}${better ? ', the longest so far' : ''}.`,
          view(r, { marks: { [r]: 'active' }, sm: { [s[r]]: 'active' }, rt: better ? 'ok' : null }), [9, 10]);
      }
      show(`r reached the end. The longest window without a repeat has length ${res}. Each letter enters and leaves once: O(n).`, view(null, { rt: 'ok' }), 11);
      return res;
    },
  });
})(document.currentScript.parentElement);
