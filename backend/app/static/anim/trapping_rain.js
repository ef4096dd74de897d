(function (root) {
  const A = window.DrillwiseAnim;
  const height = [0, 2, 0, 3, 1, 0, 1, 3, 2, 1];
  A.mount(root, {
    label: 'Trapping Rain Water, two pointers',
    input: 'height = ' + A.fmt(height),
    code: `
def trap(height):
    l, r = 0, len(height) - 1
    leftMax, rightMax = height[l], height[r]
    res = 0
    while l < r:
        if leftMax < rightMax:
            l += 1
            leftMax = max(leftMax, height[l])
            res += leftMax - height[l]
        else:
            r -= 1
            rightMax = max(rightMax, height[r])
            res += rightMax - height[r]
    return res`,
    run(show) {
      const water = height.map(() => 0);
      let l = 0;
      let r = height.length - 1;
      let leftMax = height[l];
      let rightMax = height[r];
      let res = 0;
      const view = (o) => [
        A.bars('height (blue: trapped water)', height, { water: water, pointers: { l: l, r: r }, marks: o.marks }),
        A.vars('', [['leftMax', leftMax, o.lm], ['rightMax', rightMax, o.rm], ['res', res, o.rt]]),
      ];
      show('Water above a bar is min(highest bar to its left, highest bar to its right) − its height. Walk in from both ends, keeping leftMax and rightMax.', view({}), [2, 3, 4]);
      while (l < r) {
        const cmp = `leftMax ${leftMax} ${leftMax < rightMax ? '<' : '≥'} rightMax ${rightMax}`;
        if (leftMax < rightMax) {
          l++;
          leftMax = Math.max(leftMax, height[l]);
          water[l] = leftMax - height[l];
          res += water[l];
          show(`${cmp}: the left side is the limit, so settle the next bar from the left, index ${l}: ` +
            (water[l] ? `${leftMax} − ${height[l]} = ${water[l]} unit${water[l] > 1 ? 's' : ''} of water.` : `bar ${height[l]} reaches leftMax = ${leftMax}, no water.`),
            view({ marks: { [l]: 'active' }, lm: 'active', rt: water[l] ? 'ok' : null }), [6, 7, 8, 9]);
        } else {
          r--;
          rightMax = Math.max(rightMax, height[r]);
          water[r] = rightMax - height[r];
          res += water[r];
          show(`${cmp}: the right side is the limit, so settle the next bar from the right, index ${r}: ` +
            (water[r] ? `${rightMax} − ${height[r]} = ${water[r]} unit${water[r] > 1 ? 's' : ''} of water.` : `bar ${height[r]} reaches rightMax = ${rightMax}, no water.`),
            view({ marks: { [r]: 'active' }, rm: 'active', rt: water[r] ? 'ok' : null }), [10, 11, 12, 13]);
        }
      }
      show(`The pointers met. ${res} units of water in total. O(n) time, O(1) space.`, view({ rt: 'ok' }), 14);
      return res;
    },
  });
})(document.currentScript.parentElement);
