// Injected into the real launcher by bench/bridge_bench.sh: times the page bridge's round trip for a sync and an
// async command, alternating call by call, reports the start-up to the rendered page, then idles for the
// memory figures and quits.
(async () => {
  const shell = window.__VY_SHELL__;
  const test = (message) => window.webkit.messageHandlers.vy.postMessage(JSON.stringify({ kind: 'test', ...message }));
  const report = (name, value) => test({ op: 'report', text: name + '=' + JSON.stringify(value) });
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  let root = null;
  for (let i = 0; i < 1000; i++) {
    root = document.getElementById('root');
    if (root && root.children.length > 0) break;
    await new Promise((r) => requestAnimationFrame(r));
  }
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  await report('rendered_at_epoch_ms', performance.timeOrigin + performance.now());

  const calls = 1000;
  const timed = async (command) => {
    const start = performance.now();
    await shell.invoke(command, {}).catch(() => {});
    return performance.now() - start;
  };
  for (let i = 0; i < 100; i++) {
    await timed('sac_status');
    await timed('app_info');
  }
  const sync = [];
  const async_ = [];
  for (let i = 0; i < calls; i++) {
    if (i % 2 === 0) {
      sync.push(await timed('sac_status'));
      async_.push(await timed('app_info'));
    } else {
      async_.push(await timed('app_info'));
      sync.push(await timed('sac_status'));
    }
  }
  const summary = (list) => {
    const s = [...list].sort((a, b) => a - b);
    return { median: s[Math.floor(s.length / 2)], p99: s[Math.floor(s.length * 0.99)], max: s[s.length - 1] };
  };
  await report('sync_ms', summary(sync));
  await report('async_ms', summary(async_));
  await report('idle', true);
  await sleep(5000);
  await report('done', true);
  await test({ op: 'tray', id: 'quit' });
})();
