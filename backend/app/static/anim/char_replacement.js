(function (root) {
  const A = window.DrillwiseAnim;
  const s = 'AABABBA';
  const k = 1;
  A.mount(root, {
    label: 'Longest Repeating Character Replacement, sliding window',
    input: `s = "${s}", k = ${k}`,
    code: `
def characterReplacement(s, k):
    count = {}
    l = 0
    maxf = 0
    res = 0
    for r in range(len(s)):
        count[s[r]] = 1 + count.get(s[r], 0)
        maxf = max(maxf, count[s[r]])
        while (r - l + 1) - maxf > k:
            count[s[l]] -= 1
            l += 1
        res = max(res, r - l + 1)
    return res`,
    run(show) {
      const count = new Map();
      let l = 0;
      let maxf = 0;
      let res = 0;
      const view = (r, o) => [
        A.array('s', s.split(''), { pointers: { l: l, r: r }, marks: o.marks, window: r === null ? null : [l, r], windowTone: o.wt || 'active' }),
        A.map('count (in the window)', count, { headers: ['letter', 'count'], marks: o.cm }),
        A.vars('', [['window − maxf', r === null ? '–' : (r - l + 1) + ' − ' + maxf + ' = ' + (r - l + 1 - maxf), o.ct], ['maxf', maxf], ['res', res, o.rt]]),
      ];
      show(`A window is fine when the letters other than its most frequent one (window length − maxf) can all be replaced: at most k = ${k}.`, view(null, {}), [2, 3, 4, 5]);
      for (let r = 0; r < s.length; r++) {
        count.set(s[r], (count.get(s[r]) || 0) + 1);
        maxf = Math.max(maxf, count.get(s[r]));
        const l0 = l;
        if (r - l + 1 - maxf > k) {
          show(`Add '${s[r]}': window "${s.slice(l, r + 1)}" needs ${r - l + 1 - maxf} replacements, more than k = ${k}.`,
            view(r, { marks: { [r]: 'active' }, cm: { [s[r]]: 'active' }, ct: 'danger', wt: 'info' }), [7, 8, 9]);
        }
        while (r - l + 1 - maxf > k) {
          count.set(s[l], count.get(s[l]) - 1);
          l++;
          show(`Drop s[${l - 1}] = '${s[l - 1]}' from the left. (maxf may be stale now; that is fine, the answer only grows when maxf truly grows.)`,
            view(r, { marks: { [l - 1]: 'dim' }, cm: { [s[l - 1]]: 'warn' }, ct: r - l + 1 - maxf > k ? 'danger' : 'ok' }), [10, 11]);
        }
        const better = r - l + 1 > res;
        res = Math.max(res, r - l + 1);
        show(`Window "${s.slice(l, r + 1)}": ${r - l + 1} − ${maxf} = ${r - l + 1 - maxf} replacement${r - l + 1 - maxf === 1 ? '' : 's'} ≤ ${k}. ${better ? 'Longest so far: ' + res + '.' : 'Not longer than ' + res + '.'}`,
          view(r, { marks: { [r]: 'active' }, cm: { [s[r]]: 'active' }, ct: 'ok', rt: better ? 'ok' : null }), l !== l0 ? 12 : [7, 8, 12]);
      }
      show(`The longest window that k = ${k} replacement${k === 1 ? '' : 's'} can turn into one repeated letter has length ${res}. O(n).`, view(null, { rt: 'ok' }), 13);
      return res;
    },
  });
})(document.currentScript.parentElement);
