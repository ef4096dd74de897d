(function (root) {
  const A = window.DrillwiseAnim;
  const heights = [1, 7, 2, 5, 4, 7, 3, 6];
  A.mount(root, {
    label: 'Container With Most Water, two pointers',
    input: 'heights = ' + A.fmt(heights),
    code: `
def maxArea(heights):
    l, r = 0, len(heights) - 1
    res = 0
    while l < r:
        area = min(heights[l], heights[r]) * (r - l)
        res = max(res, area)
        if heights[l] < heights[r]:
            l += 1
        else:
            r -= 1
    return res`,
    run(show) {
      let l = 0;
      let r = heights.length - 1;
      let res = 0;
      let best = null;
      const view = (o) => [
        A.bars('heights', heights, { pointers: { l: l, r: r }, marks: o.marks, box: o.box }),
        A.vars('', [['area', o.area === undefined ? '–' : o.area, o.at], ['res', res, o.rt]].concat(best ? [['best', `l = ${best[0]}, r = ${best[1]}`]] : [])),
      ];
      show('Start with the widest container, l and r at both ends. Its water level is the shorter wall; the area is that height times the width.', view({}), [2, 3]);
      while (l < r) {
        const h = Math.min(heights[l], heights[r]);
        const area = (r - l) * h;
        const better = area > res;
        if (better) { res = area; best = [l, r]; }
        const shorter = heights[l] < heights[r] ? 'l' : 'r';
        show(`Width ${r - l} × height min(${heights[l]}, ${heights[r]}) = ${area}${better ? ': the best so far' : ''}.`,
          view({ marks: { [l]: 'active', [r]: 'active' }, box: { from: l, to: r, level: h, text: String(area), tone: better ? 'ok' : 'info' }, area: area, at: 'active', rt: better ? 'ok' : null }), [5, 6]);
        if (shorter === 'l') {
          show(`The left wall (${heights[l]}) is shorter. Any narrower container with it would hold less, so it is done: move l right.`,
            view({ marks: { [l]: 'warn' } }), [7, 8]);
          l++;
        } else {
          show(`The right wall (${heights[r]}) is ${heights[l] === heights[r] ? 'as short as the left' : 'shorter'}. Narrower containers with it hold less: move r left.`,
            view({ marks: { [r]: 'warn' } }), [9, 10]);
          r--;
        }
      }
      show(`The pointers met. The most water is ${res}, between index ${best[0]} and ${best[1]}. O(n).`,
        view({ marks: { [best[0]]: 'ok', [best[1]]: 'ok' }, box: { from: best[0], to: best[1], level: Math.min(heights[best[0]], heights[best[1]]), text: String(res), tone: 'ok' }, rt: 'ok' }), 11);
      return res;
    },
  });
})(document.currentScript.parentElement);
