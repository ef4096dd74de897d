(function (root) {
  const A = window.DrillwiseAnim;
  const temps = [30, 38, 30, 36, 35, 40, 28];
  A.mount(root, {
    label: 'Daily Temperatures, monotonic stack',
    input: 'temperatures = ' + A.fmt(temps),
    code: `
def dailyTemperatures(temperatures):
    res = [0] * len(temperatures)
    stack = []  # [temp, day]
    for i, t in enumerate(temperatures):
        while stack and t > stack[-1][0]:
            stackT, stackDay = stack.pop()
            res[stackDay] = i - stackDay
        stack.append([t, i])
    return res`,
    run(show) {
      const res = new Array(temps.length).fill(0);
      const stack = []; // [temperature, day] pairs, temperatures decreasing from bottom to top
      const view = (i, o) => [
        A.array('temperatures', temps, { pointers: { i: i }, marks: o.marks }),
        A.stack('stack (temp, day)', stack.map(([t, d]) => `${t}, day ${d}`), { marks: o.sm }),
        A.array('res (days to wait)', res, { marks: o.rm }),
      ];
      show('Days still waiting for a warmer one sit on a stack, coldest on top. A warmer day answers them from the top down.', view(null, {}), [2, 3]);
      for (let i = 0; i < temps.length; i++) {
        const t = temps[i];
        while (stack.length && t > stack[stack.length - 1][0]) {
          const [st, d] = stack[stack.length - 1];
          res[d] = i - d;
          show(`Day ${i} (${t}) is warmer than day ${d} (${st}) on top: res[${d}] = ${i} − ${d} = ${res[d]}. Pop day ${d}.`,
            view(i, { marks: { [i]: 'active', [d]: 'ok' }, sm: { [stack.length - 1]: 'ok' }, rm: { [d]: 'ok' } }), [5, 6, 7]);
          stack.pop();
        }
        stack.push([t, i]);
        show(stack.length > 1
          ? `${t} is not warmer than ${stack[stack.length - 2][0]} on top, so day ${i} waits too: push it.`
          : `Nothing on the stack is colder than ${t}. Push day ${i} to wait for a warmer day.`,
          view(i, { marks: { [i]: 'active' }, sm: { [stack.length - 1]: 'active' } }), [5, 8]);
      }
      show(`Days left on the stack (${stack.map((p) => p[1]).join(', ')}) never see a warmer day and keep 0. Each day is pushed and popped once: O(n).`,
        view(null, { rm: res.map((_, k) => [k, 'ok']), sm: stack.map((_, k) => [k, 'dim']) }), 9);
      return res;
    },
  });
})(document.currentScript.parentElement);
