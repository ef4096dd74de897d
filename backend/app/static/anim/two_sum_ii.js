(function (root) {
  const A = window.DrillwiseAnim;
  const numbers = [1, 3, 4, 5, 7, 10, 11];
  const target = 9;
  A.mount(root, {
    label: 'Two Sum II, two pointers on a sorted array',
    input: 'numbers = ' + A.fmt(numbers) + ', target = ' + target + '  (answer is 1-indexed)',
    code: `
def twoSum(numbers, target):
    l, r = 0, len(numbers) - 1
    while l < r:
        curSum = numbers[l] + numbers[r]
        if curSum > target:
            r -= 1
        elif curSum < target:
            l += 1
        else:
            return [l + 1, r + 1]
    return []`,
    run(show) {
      let l = 0;
      let r = numbers.length - 1;
      const out = {};
      const view = (m, sum, tone) => [
        A.array('numbers', numbers, { pointers: { l: l, r: r }, marks: Object.assign({}, out, m), window: [l, r], windowTone: 'info' }),
        A.vars('', sum === undefined ? [] : [['numbers[l] + numbers[r]', sum, tone]]),
      ];
      show('The array is sorted. Start with the smallest (l) and largest (r) values; moving l up raises the sum, moving r down lowers it.', view({}), 2);
      while (l < r) {
        const sum = numbers[l] + numbers[r];
        if (sum === target) {
          show(`${numbers[l]} + ${numbers[r]} = ${sum}, the target. Return the 1-based indices [${l + 1}, ${r + 1}].`, view({ [l]: 'ok', [r]: 'ok' }, sum, 'ok'), [4, 10]);
          show(`Every discarded value could not pair with anything left, so nothing was missed. O(n) time, O(1) space.`, view({ [l]: 'ok', [r]: 'ok' }, sum, 'ok'), 10);
          return [l + 1, r + 1];
        }
        if (sum > target) {
          show(`${numbers[l]} + ${numbers[r]} = ${sum} > ${target}: ${numbers[r]} is too big even with the smallest partner left. Move r down.`,
            view({ [r]: 'danger' }, sum, 'danger'), [4, 5, 6]);
          out[r] = 'dim';
          r--;
        } else {
          show(`${numbers[l]} + ${numbers[r]} = ${sum} < ${target}: ${numbers[l]} is too small even with the largest partner left. Move l up.`,
            view({ [l]: 'warn' }, sum, 'warn'), [4, 7, 8]);
          out[l] = 'dim';
          l++;
        }
      }
      show('The pointers met: no pair adds up to the target.', view({}), 11);
      return [];
    },
  });
})(document.currentScript.parentElement);
