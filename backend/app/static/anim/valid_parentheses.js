(function (root) {
  const A = window.DrillwiseAnim;
  const s = '([]{()})';
  A.mount(root, {
    label: 'Valid Parentheses, stack of open brackets',
    input: `s = "${s}"`,
    code: `
def isValid(s):
    closeToOpen = {")": "(", "]": "[", "}": "{"}
    stack = []
    for c in s:
        if c in closeToOpen:
            if stack and stack[-1] == closeToOpen[c]:
                stack.pop()
            else:
                return False
        else:
            stack.append(c)
    return not stack`,
    run(show) {
      const closeToOpen = { ')': '(', ']': '[', '}': '{' };
      const stack = [];
      const view = (i, o) => [
        A.array('s', s.split(''), { pointers: { i: i }, marks: o.marks }),
        A.stack('stack', stack, { marks: o.sm }),
        A.map('closeToOpen', closeToOpen, { headers: ['closer', 'opener'], marks: o.mm }),
      ];
      show('Openers wait on a stack. Each closer must match the most recent opener still waiting — the top of the stack.', view(null, {}), [2, 3]);
      for (let i = 0; i < s.length; i++) {
        const c = s[i];
        if (!(c in closeToOpen)) {
          stack.push(c);
          show(`'${c}' opens a bracket: push it.`, view(i, { marks: { [i]: 'active' }, sm: { [stack.length - 1]: 'active' } }), [10, 11]);
          continue;
        }
        const top = stack.length ? stack[stack.length - 1] : null;
        if (top !== closeToOpen[c]) {
          show(`'${c}' needs '${closeToOpen[c]}' on top, but the top is ${top ? `'${top}'` : 'nothing'}. Invalid.`,
            view(i, { marks: { [i]: 'danger' }, sm: top ? { [stack.length - 1]: 'danger' } : {}, mm: { [c]: 'danger' } }), [6, 8, 9]);
          return false;
        }
        show(`'${c}' closes '${top}', which is on top: they match.`,
          view(i, { marks: { [i]: 'ok' }, sm: { [stack.length - 1]: 'ok' }, mm: { [c]: 'ok' } }), [5, 6]);
        stack.pop();
        show(`Pop '${top}'; it is closed. ${stack.length ? `'${stack[stack.length - 1]}' is waiting next.` : 'Nothing is waiting.'}`,
          view(i, { marks: { [i]: 'ok' } }), 7);
      }
      const ok = stack.length === 0;
      show(ok ? 'End of the string with an empty stack: every bracket was closed in the right order. O(n).'
        : `End of the string, but ${stack.length} opener(s) never closed. Invalid.`, view(null, {}), 12);
      return ok;
    },
  });
})(document.currentScript.parentElement);
