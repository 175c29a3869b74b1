// Injected into the real launcher in test runs: with no site or CDN reachable, waits for the start-up to
// end, reports the footer, asks the test for a real click on the main button (retry), and reports the
// footer after the retry's check has failed again.
(async () => {
  const test = (message) => window.webkit.messageHandlers.vy.postMessage(__VY_BRIDGE_KEY__ + JSON.stringify({ kind: 'test', ...message }));
  const report = (name, value) => test({ op: 'report', text: name + '=' + JSON.stringify(value) });
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const errors = [];
  window.addEventListener('error', (e) => errors.push(String(e.message)));
  const text = (sel) => (document.querySelector(sel)?.textContent ?? '').trim();
  // Settled: the footer shows a state that is not busy (start-up and checks are drawn in the busy tone).
  const settled = () => {
    const el = document.querySelector('.client-status-title');
    return !!el && el.textContent.trim() !== '' && !el.classList.contains('tone-busy');
  };
  const waitFor = async (cond, ms) => {
    for (let waited = 0; waited < ms && !cond(); waited += 100) await sleep(100);
    return cond();
  };
  const footer = () => ({
    title: text('.client-status-title'),
    detail: text('.client-status-detail'),
    button: text('.play-text'),
  });

  await waitFor(settled, 60000);
  await sleep(500);
  await report('first', footer());
  await test({ op: 'screenshot' });

  // The main button's centre in window coordinates, for the pointer of the test.
  const r = document.querySelector('.play-btn').getBoundingClientRect();
  let sawBusy = false;
  new MutationObserver(() => {
    if (!settled()) sawBusy = true;
  }).observe(document.querySelector('#client-status'), { subtree: true, childList: true, attributes: true, characterData: true });
  await report('click', [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]);
  // The retry starts a check; the footer leaves the error and comes back to it.
  const left = await waitFor(() => sawBusy, 15000);
  await report('retry_left_error', left);
  await waitFor(settled, 60000);
  await sleep(300);
  await report('after_retry', footer());
  await report('errors', errors);
  await report('done', true);
  await test({ op: 'tray', id: 'quit' });
})();
