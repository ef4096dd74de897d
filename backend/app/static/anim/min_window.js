(function (root) {
  const A = window.DrillwiseAnim;
  const s = 'ADOBECODEBANC';
  const t = 'ABC';
  A.mount(root, {
    label: 'Minimum Window Substring, sliding window',
    input: `s = "${s}", t = "${t}"`,
    code: `
def minWindow(s, t):
    countT, window = Counter(t), {}
    have, need = 0, len(countT)
    res, resLen = [-1, -1], float("inf")
    l = 0
    for r in range(len(s)):
        c = s[r]
        window[c] = 1 + window.get(c, 0)
        if c in countT and window[c] == countT[c]:
            have += 1
        while have == need:
            if (r - l + 1) < resLen:
                res, resLen = [l, r], r - l + 1
            window[s[l]] -= 1
            if s[l] in countT and window[s[l]] < countT[s[l]]:
                have -= 1
            l += 1
    l, r = res
    return s[l : r + 1] if resLen != float("inf") else ""`,
    run(show) {
      const countT = new Map();
      for (const c of t) countT.set(c, (countT.get(c) || 0) + 1);
      const inWin = new Map(); // letter counts inside s[l..r]
      let have = 0;
      const need = countT.size;
      let best = null; // [l, r] of the shortest covering window so far
      let l = 0;
      const table = (hot) => A.table('letters of t', ['letter', 'need', 'in window'],
        Array.from(countT, ([c, n]) => [c, n, inWin.get(c) || 0]),
        { marks: Object.fromEntries(Array.from(countT.keys()).map((c, i) => [i, c === hot ? 'active' : (inWin.get(c) || 0) >= countT.get(c) ? 'ok' : null]).filter((p) => p[1])) });
      const view = (r, o) => [
        A.array('s', s.split(''), { pointers: { l: l, r: r }, marks: o.marks || {}, window: r === null ? null : [l, r], windowTone: have === need ? 'ok' : 'active' }),
        table(o.hot),
        A.vars('', [['have / need', have + ' / ' + need, have === need ? 'ok' : null], ['best', best ? `"${s.slice(best[0], best[1] + 1)}"` : 'none', o.bt]]),
      ];
      show(`Grow the window with r until it covers t (have = need: every letter of t at its needed count), then shrink from l while it still covers.`, view(null, {}), [2, 3, 4, 5]);
      for (let r = 0; r < s.length; r++) {
        const c = s[r];
        inWin.set(c, (inWin.get(c) || 0) + 1);
        const completes = countT.has(c) && inWin.get(c) === countT.get(c);
        if (completes) have++;
        show(countT.has(c)
          ? `Take '${c}': ${inWin.get(c)} in the window, ${countT.get(c)} needed${completes ? `, so '${c}' is satisfied and have = ${have}` : inWin.get(c) > countT.get(c) ? ' (a spare copy)' : ''}${have === need ? '. The window covers t.' : '.'}`
          : `Take '${c}', not in t.`, view(r, { marks: { [r]: 'active' }, hot: countT.has(c) ? c : null }), [7, 8, 9, 10]);
        while (have === need) {
          const better = !best || r - l + 1 < best[1] - best[0] + 1;
          if (better) best = [l, r];
          const d = s[l];
          inWin.set(d, inWin.get(d) - 1);
          const breaks = countT.has(d) && inWin.get(d) < countT.get(d);
          show(`"${s.slice(l, r + 1)}" covers t${better ? ', the shortest so far' : ''}. Drop '${d}' from the left${breaks ? `: now '${d}' is missing, have = ${have - 1}` : ''}.`,
            view(r, { marks: { [l]: breaks ? 'danger' : 'dim' }, hot: countT.has(d) ? d : null, bt: better ? 'ok' : null }), [11, 12, 13, 14, 15, 16, 17]);
          if (breaks) have--;
          l++;
        }
      }
      const answer = best ? s.slice(best[0], best[1] + 1) : '';
      show(best ? `r reached the end. The shortest covering window is "${answer}" at ${best[0]}..${best[1]}. O(|s| + |t|).` : 'No window covers t.',
        view(null, { marks: best ? Object.fromEntries(Array.from({ length: best[1] - best[0] + 1 }, (_, k) => [best[0] + k, 'ok'])) : {}, bt: 'ok' }), [18, 19]);
      return answer;
    },
  });
})(document.currentScript.parentElement);
