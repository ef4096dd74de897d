(function (root) {
  const A = window.DrillwiseAnim;
  const nums = [11, 3, 15, 6, 2, 7];
  const target = 9;
  A.mount(root, {
    label: 'Two Sum, hash map of complements',
    input: 'nums = ' + A.fmt(nums) + ', target = ' + target,
    codeBeside: true,
    code: `
def twoSum(nums, target):
    seen = {}  # value -> index
    for i, n in enumerate(nums):
        need = target - n
        if need in seen:
            return [seen[need], i]
        seen[n] = i
    return []`,
    run(show) {
      const seen = new Map(); // value -> index where it was seen
      const view = (i, o) => [
        A.array('nums', nums, { pointers: { i: i }, marks: o.marks }),
        A.vars('', o.vars || []),
        A.map('seen (value → index)', seen, { marks: o.mapMarks, headers: ['value', 'index'] }),
      ];
      show('Walk the array once, remembering each value\'s index in `seen`. For every number, its partner must be `target − nums[i]`.', view(null, {}), 2);
      for (let i = 0; i < nums.length; i++) {
        const need = target - nums[i];
        const vars = [['nums[i]', nums[i]], ['need', need, 'active']];
        if (seen.has(need)) {
          const j = seen.get(need);
          show(`i = ${i}: need = ${target} − ${nums[i]} = ${need}, and ${need} is in \`seen\` at index ${j}. Pair found.`,
            view(i, { marks: { [j]: 'ok', [i]: 'ok' }, vars: vars.concat([['seen[need]', j, 'ok']]), mapMarks: { [need]: 'ok' } }), 5);
          show(`Return [${j}, ${i}]: nums[${j}] + nums[${i}] = ${nums[j]} + ${nums[i]} = ${target}. One pass, O(n) time and space.`,
            view(null, { marks: { [j]: 'ok', [i]: 'ok' }, mapMarks: { [need]: 'ok' } }), 6);
          return [j, i];
        }
        show(`i = ${i}: need = ${target} − ${nums[i]} = ${need}. ${need} is not in \`seen\`, so no earlier number pairs with ${nums[i]}.`,
          view(i, { marks: { [i]: 'active' }, vars: vars }), [4, 5]);
        seen.set(nums[i], i);
        show(`Store ${nums[i]} → ${i} in \`seen\` so a later number can find ${nums[i]} as its partner.`,
          view(i, { marks: { [i]: 'active' }, mapMarks: { [nums[i]]: 'active' } }), 7);
      }
      show('No pair adds up to the target.', view(null, {}), 8);
      return [];
    },
  });
})(document.currentScript.parentElement);
