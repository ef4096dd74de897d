(function (root) {
  const A = window.DrillwiseAnim;
  const input = [-1, 0, 1, 2, -1, -4];
  A.mount(root, {
    label: '3Sum, sort then two pointers',
    input: 'nums = ' + A.fmt(input),
    code: `
def threeSum(nums):
    res = []
    nums.sort()
    for i, a in enumerate(nums):
        if a > 0:
            break
        if i > 0 and a == nums[i - 1]:
            continue
        l, r = i + 1, len(nums) - 1
        while l < r:
            threeSum = a + nums[l] + nums[r]
            if threeSum > 0:
                r -= 1
            elif threeSum < 0:
                l += 1
            else:
                res.append([a, nums[l], nums[r]])
                l += 1
                r -= 1
                while nums[l] == nums[l - 1] and l < r:
                    l += 1
    return res`,
    run(show) {
      let nums = input.slice();
      const res = [];
      let i = null;
      let l = null;
      let r = null;
      const view = (m, vars) => [
        A.array('nums', nums, { pointers: { i: { at: i, tone: 'info' }, l: l, r: r }, marks: m || {} }),
        A.vars('', vars || []),
        A.array('res', res.map((t) => A.fmt(t)), { index: false }),
      ];
      show('Sort first. Then fix nums[i] as the first number and find the other two with two pointers, as in Two Sum II.', view(), 2);
      nums = nums.slice().sort((a, b) => a - b);
      show(`Sorted: ${A.fmt(nums)}. Sorting also puts equal values side by side, which makes skipping duplicate triplets easy.`, view(), 3);
      for (i = 0; i < nums.length; i++) {
        const a = nums[i];
        l = null;
        r = null;
        if (a > 0) {
          show(`nums[${i}] = ${a} > 0: every number to its right is larger, so no triplet starting here can sum to 0. Stop.`, view({ [i]: 'dim' }), [5, 6]);
          break;
        }
        if (i > 0 && a === nums[i - 1]) {
          show(`nums[${i}] = ${a} equals the previous first number; it would only find the same triplets again. Skip it.`, view({ [i]: 'dim' }), [7, 8]);
          continue;
        }
        l = i + 1;
        r = nums.length - 1;
        show(`Fix nums[${i}] = ${a}. Look for two numbers to its right that sum to ${-a}.`, view({ [i]: 'info' }), 9);
        while (l < r) {
          const sum = a + nums[l] + nums[r];
          const vars = [['a + nums[l] + nums[r]', sum, sum === 0 ? 'ok' : sum > 0 ? 'danger' : 'warn']];
          if (sum > 0) {
            show(`${a} + ${nums[l]} + ${nums[r]} = ${sum} > 0: too big, move r down.`, view({ [i]: 'info', [r]: 'danger' }, vars), [11, 12, 13]);
            r--;
          } else if (sum < 0) {
            show(`${a} + ${nums[l]} + ${nums[r]} = ${sum} < 0: too small, move l up.`, view({ [i]: 'info', [l]: 'warn' }, vars), [11, 14, 15]);
            l++;
          } else {
            res.push([a, nums[l], nums[r]]);
            show(`${a} + ${nums[l]} + ${nums[r]} = 0: record [${a}, ${nums[l]}, ${nums[r]}], then move both pointers.`, view({ [i]: 'ok', [l]: 'ok', [r]: 'ok' }, vars), [11, 16, 17, 18, 19]);
            l++;
            r--;
            while (l < r && nums[l] === nums[l - 1]) {
              show(`nums[${l}] = ${nums[l]} repeats the value just used; skip it to avoid a duplicate triplet.`, view({ [i]: 'info', [l]: 'dim' }), [20, 21]);
              l++;
            }
          }
        }
      }
      i = null;
      l = null;
      r = null;
      show(`${res.length} distinct triplets. O(n²) time: a linear two-pointer scan for each first number.`, view(), 22);
      return res;
    },
  });
})(document.currentScript.parentElement);
