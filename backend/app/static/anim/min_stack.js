(function (root) {
  const A = window.DrillwiseAnim;
  const ops = [['push', 5], ['push', 2], ['push', 7], ['push', 1], ['getMin'], ['pop'], ['getMin'], ['top']];
  A.mount(root, {
    label: 'Min Stack, second stack of minimums',
    input: ops.map((o) => o[0] + '(' + (o.length > 1 ? o[1] : '') + ')').join(', '),
    code: `
class MinStack:
    def __init__(self):
        self.stack, self.minStack = [], []
    def push(self, val):
        self.stack.append(val)
        val = min(val, self.minStack[-1] if self.minStack else val)
        self.minStack.append(val)
    def pop(self):
        self.stack.pop()
        self.minStack.pop()
    def top(self):
        return self.stack[-1]
    def getMin(self):
        return self.minStack[-1]`,
    run(show) {
      const stack = [];
      const minStack = []; // minStack[i] = the minimum of stack[0..i]
      const out = [];
      const labels = ops.map((o) => o[0] + (o.length > 1 ? ' ' + o[1] : ''));
      const view = (k, o) => [
        A.array('operations', labels, { pointers: { op: k }, marks: o.marks, index: false }),
        A.stack('stack', stack, { marks: o.sm }),
        A.stack('minStack', minStack, { marks: o.mm }),
        A.array('returned', out, { index: false, marks: o.om }),
      ];
      show('Beside the values, keep minStack: at every height it holds the minimum of the values up to that height. Every operation is O(1).', view(null, {}), 3);
      for (let k = 0; k < ops.length; k++) {
        const [op, x] = ops[k];
        const top = stack.length - 1;
        if (op === 'push') {
          const m = minStack.length ? Math.min(x, minStack[top]) : x;
          stack.push(x);
          minStack.push(m);
          show(`push ${x}: push ${x}, and push min(${x}, ${minStack.length > 1 ? minStack[top] : '—'}) = ${m} onto minStack.`,
            view(k, { marks: { [k]: 'active' }, sm: { [top + 1]: 'active' }, mm: { [top + 1]: 'active' } }), [5, 6, 7]);
        } else if (op === 'pop') {
          show(`pop: remove the top of both stacks (${stack[top]} and ${minStack[top]}); the minimum below is already recorded.`,
            view(k, { marks: { [k]: 'active' }, sm: { [top]: 'danger' }, mm: { [top]: 'danger' } }), [9, 10]);
          stack.pop();
          minStack.pop();
        } else {
          const v = op === 'top' ? stack[top] : minStack[top];
          out.push(v);
          show(op === 'top' ? `top: the top of stack is ${v}.` : `getMin: the top of minStack is ${v}, no search needed.`,
            view(k, { marks: { [k]: 'ok' }, sm: op === 'top' ? { [top]: 'ok' } : {}, mm: op === 'getMin' ? { [top]: 'ok' } : {}, om: { [out.length - 1]: 'ok' } }), op === 'top' ? 12 : 14);
        }
      }
      show(`The queries returned ${A.fmt(out)}.`, view(null, {}), [12, 14]);
      return out;
    },
  });
})(document.currentScript.parentElement);
