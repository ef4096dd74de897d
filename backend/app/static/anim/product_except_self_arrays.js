(function (root) {
  const A = window.DrillwiseAnim;
  const nums = [1, 2, 4, 6];
  A.mount(root, {
    label: 'Product of Array Except Self, prefix and suffix arrays',
    input: 'nums = ' + A.fmt(nums),
    code: `
def productExceptSelf(nums):
    n = len(nums)
    pref, suff, res = [0] * n, [0] * n, [0] * n
    pref[0] = suff[n - 1] = 1
    for i in range(1, n):
        pref[i] = nums[i - 1] * pref[i - 1]
    for i in range(n - 2, -1, -1):
        suff[i] = nums[i + 1] * suff[i + 1]
    for i in range(n):
        res[i] = pref[i] * suff[i]
    return res`,
    run(show) {
      const n = nums.length;
      const pref = new Array(n).fill('');
      const suff = new Array(n).fill('');
      const res = new Array(n).fill('');
      const view = (o) => [
        A.array('nums', nums, { marks: o.nm, pointers: { i: o.i === undefined ? null : o.i } }),
        A.array('prefix (product of everything left of i)', pref, { marks: o.pm }),
        A.array('suffix (product of everything right of i)', suff, { marks: o.sm }),
        A.array('res = prefix × suffix', res, { marks: o.rm }),
      ];
      show('The answer at i is (product of everything left of i) × (product of everything right of i). Build both as arrays, no division.', view({}), 3);
      pref[0] = 1;
      show('Nothing is left of index 0, so prefix[0] = 1.', view({ pm: { 0: 'active' }, i: 0 }), 4);
      for (let i = 1; i < n; i++) {
        pref[i] = pref[i - 1] * nums[i - 1];
        show(`prefix[${i}] = prefix[${i - 1}] × nums[${i - 1}] = ${pref[i - 1]} × ${nums[i - 1]} = ${pref[i]}.`,
          view({ i: i, pm: { [i]: 'active', [i - 1]: 'info' }, nm: { [i - 1]: 'info' } }), [5, 6]);
      }
      suff[n - 1] = 1;
      show(`Nothing is right of index ${n - 1}, so suffix[${n - 1}] = 1.`, view({ sm: { [n - 1]: 'active' }, i: n - 1 }), 4);
      for (let i = n - 2; i >= 0; i--) {
        suff[i] = suff[i + 1] * nums[i + 1];
        show(`suffix[${i}] = suffix[${i + 1}] × nums[${i + 1}] = ${suff[i + 1]} × ${nums[i + 1]} = ${suff[i]}.`,
          view({ i: i, sm: { [i]: 'active', [i + 1]: 'info' }, nm: { [i + 1]: 'info' } }), [7, 8]);
      }
      for (let i = 0; i < n; i++) {
        res[i] = pref[i] * suff[i];
        show(`res[${i}] = prefix[${i}] × suffix[${i}] = ${pref[i]} × ${suff[i]} = ${res[i]}.`,
          view({ i: i, pm: { [i]: 'info' }, sm: { [i]: 'info' }, rm: { [i]: 'ok' }, nm: { [i]: 'dim' } }), [9, 10]);
      }
      show('Done: three linear passes, O(n) time, O(n) extra space for the two helper arrays.', view({ rm: res.map((_, i) => [i, 'ok']) }), 11);
      return res;
    },
  });
})(document.currentScript.parentElement);
