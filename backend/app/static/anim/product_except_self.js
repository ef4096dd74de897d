(function (root) {
  const A = window.DrillwiseAnim;
  const nums = [1, 2, 4, 6];
  A.mount(root, {
    label: 'Product of Array Except Self, O(1) extra space',
    input: 'nums = ' + A.fmt(nums),
    code: `
def productExceptSelf(nums):
    res = [1] * len(nums)
    prefix = 1
    for i in range(len(nums)):
        res[i] = prefix
        prefix *= nums[i]
    suffix = 1
    for i in range(len(nums) - 1, -1, -1):
        res[i] *= suffix
        suffix *= nums[i]
    return res`,
    run(show) {
      const n = nums.length;
      const res = new Array(n).fill(1);
      let prefix = 1;
      let suffix = 1;
      const view = (o) => [
        A.array('nums', nums, { marks: o.nm, pointers: { i: o.i === undefined ? null : o.i } }),
        A.vars('', [['prefix', prefix, o.pv], ['suffix', suffix, o.sv]]),
        A.array('res', res, { marks: o.rm }),
      ];
      show('Same idea as the two arrays, but the output holds the prefix products, and the suffix is one running number.', view({}), [2, 3]);
      for (let i = 0; i < n; i++) {
        res[i] = prefix;
        show(`Left to right, i = ${i}: res[${i}] = prefix = ${prefix} (the product of everything left of ${i}).`,
          view({ i: i, rm: { [i]: 'active' }, pv: 'active' }), 5);
        prefix *= nums[i];
        show(`prefix ×= nums[${i}] → ${prefix}, ready for index ${i + 1}.`, view({ i: i, nm: { [i]: 'info' }, pv: 'info' }), 6);
      }
      for (let i = n - 1; i >= 0; i--) {
        const before = res[i];
        res[i] *= suffix;
        show(`Right to left, i = ${i}: res[${i}] = ${before} × suffix ${suffix} = ${res[i]} — left part times right part.`,
          view({ i: i, rm: { [i]: 'ok' }, sv: 'active' }), 9);
        suffix *= nums[i];
        show(`suffix ×= nums[${i}] → ${suffix}.`, view({ i: i, nm: { [i]: 'info' }, sv: 'info' }), 10);
      }
      show('Two passes, O(n) time, and no memory beyond the output and two numbers.', view({ rm: res.map((_, i) => [i, 'ok']) }), 11);
      return res;
    },
  });
})(document.currentScript.parentElement);
