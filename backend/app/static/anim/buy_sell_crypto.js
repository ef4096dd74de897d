(function (root) {
  const A = window.DrillwiseAnim;
  const prices = [10, 1, 5, 6, 7, 1];
  A.mount(root, {
    label: 'Best Time to Buy and Sell, sliding window',
    input: 'prices = ' + A.fmt(prices),
    code: `
def maxProfit(prices):
    l, r = 0, 1
    maxP = 0
    while r < len(prices):
        if prices[l] < prices[r]:
            profit = prices[r] - prices[l]
            maxP = max(maxP, profit)
        else:
            l = r
        r += 1
    return maxP`,
    run(show) {
      let l = 0; // buy day
      let r = 1; // sell day
      let maxP = 0;
      let best = null;
      const view = (o) => [
        A.bars('prices', prices, { pointers: { buy: { at: l, tone: 'ok' }, sell: { at: r < prices.length ? r : null, tone: 'warn' } }, marks: o.marks }),
        A.vars('', [['profit', o.profit === undefined ? '–' : o.profit, o.pt], ['maxP', maxP, o.mt]].concat(best ? [['best', `buy day ${best[0]}, sell day ${best[1]}`]] : [])),
      ];
      show('buy (l) is the cheapest day so far, sell (r) scans forward. Selling on day r is best paired with the lowest price before it.', view({}), [2, 3]);
      while (r < prices.length) {
        if (prices[l] < prices[r]) {
          const profit = prices[r] - prices[l];
          const better = profit > maxP;
          if (better) { maxP = profit; best = [l, r]; }
          show(`Buy at ${prices[l]}, sell at ${prices[r]}: profit ${profit}${better ? ', the best so far' : ''}.`,
            view({ marks: { [l]: 'ok', [r]: 'warn' }, profit: profit, pt: 'active', mt: better ? 'ok' : null }), [5, 6, 7]);
        } else {
          show(`${prices[r]} is no more than the buy price ${prices[l]}: a cheaper day to buy. Move buy to day ${r}.`,
            view({ marks: { [l]: 'dim', [r]: 'ok' } }), [8, 9]);
          l = r;
        }
        r++;
      }
      show(best ? `Every sell day was paired with the cheapest day before it. Maximum profit ${maxP}. O(n), one pass.`
        : 'Prices only fall: no profitable trade, so the answer is 0.', view({ marks: best ? { [best[0]]: 'ok', [best[1]]: 'ok' } : {}, mt: 'ok' }), 11);
      return maxP;
    },
  });
})(document.currentScript.parentElement);
