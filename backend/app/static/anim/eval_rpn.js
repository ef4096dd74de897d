(function (root) {
  const A = window.DrillwiseAnim;
  const tokens = ['10', '6', '9', '3', '+', '-11', '*', '/', '*', '17', '+', '5', '+'];
  A.mount(root, {
    label: 'Evaluate Reverse Polish Notation, operand stack',
    input: 'tokens = ' + A.fmt(tokens),
    code: `
def evalRPN(tokens):
    stack = []
    for t in tokens:
        if t in "+-*/":
            b, a = stack.pop(), stack.pop()
            if t == "+": stack.append(a + b)
            elif t == "-": stack.append(a - b)
            elif t == "*": stack.append(a * b)
            else: stack.append(int(a / b))
        else:
            stack.append(int(t))
    return stack[0]`,
    run(show) {
      const stack = [];
      const apply = {
        '+': (a, b) => a + b,
        '-': (a, b) => a - b,
        '*': (a, b) => a * b,
        '/': (a, b) => Math.trunc(a / b), // integer division rounds toward zero
      };
      const view = (i, o) => [
        A.array('tokens', tokens, { pointers: { i: i }, marks: o.marks }),
        A.stack('stack', stack, { marks: o.sm }),
        A.vars('', o.vars || []),
      ];
      show('Numbers wait on a stack. An operator takes the top two (the second-from-top is the left operand) and pushes its result.', view(null, {}), 2);
      for (let i = 0; i < tokens.length; i++) {
        const t = tokens[i];
        if (!(t in apply)) {
          stack.push(Number(t));
          show(`"${t}" is a number: push it.`, view(i, { marks: { [i]: 'active' }, sm: { [stack.length - 1]: 'active' } }), [10, 11]);
          continue;
        }
        const b = stack.pop();
        const a = stack.pop();
        const r = apply[t](a, b);
        stack.push(r);
        const note = t === '/' && a / b !== r ? ` (${a} / ${b} = ${(a / b).toFixed(3)}, truncated toward zero)` : '';
        show(`"${t}": pop ${b} and ${a}, push ${a} ${t} ${b} = ${r}${note}.`,
          view(i, { marks: { [i]: 'ok' }, sm: { [stack.length - 1]: 'ok' }, vars: [['a', a], ['b', b], ['a ' + t + ' b', r, 'ok']] }), [4, 5, { '+': 6, '-': 7, '*': 8, '/': 9 }[t]]);
      }
      show(`All tokens read; the one value left on the stack is the result, ${stack[0]}. O(n).`, view(null, { sm: { 0: 'ok' } }), 12);
      return stack[0];
    },
  });
})(document.currentScript.parentElement);
