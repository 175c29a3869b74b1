// Injected into the real launcher by bench/bridge_bench.sh: reports the start-up to the rendered page, waits
// for the page's own start-up to settle, times the page bridge's round trip for a sync and an async command,
// alternating call by call, then idles for the memory figures and quits.
//
// The page's clock ticks in whole milliseconds, too coarse for a round trip of a fraction of one. Each call
// therefore starts on a tick edge, and after its answer the page spins to the next edge counting polls of the
// clock: the polls, at a rate measured just before, tell how far before that edge the answer came.
(async () => {
  const shell = window.__VY_SHELL__;
  const test = (message) => window.webkit.messageHandlers.vy.postMessage(__VY_BRIDGE_KEY__ + JSON.stringify({ kind: 'test', ...message }));
  const report = (name, value) => test({ op: 'report', text: name + '=' + JSON.stringify(value) });
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const waitFor = async (cond, ms) => {
    for (let waited = 0; waited < ms && !cond(); waited += 100) await sleep(100);
    return cond();
  };
  let root = null;
  for (let i = 0; i < 1000; i++) {
    root = document.getElementById('root');
    if (root && root.children.length > 0) break;
    await new Promise((r) => requestAnimationFrame(r));
  }
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  await report('rendered_at_epoch_ms', performance.timeOrigin + performance.now());

  // The start-up check (which fails fast: the network is a closed port) draws the footer in the busy tone.
  const settled = () => {
    const el = document.querySelector('.client-status-title');
    return !!el && el.textContent.trim() !== '' && !el.classList.contains('tone-busy');
  };
  await report('settled', await waitFor(settled, 60000));
  await sleep(1000);

  // The next tick of the clock, spun for; `polls` counts the spins.
  const nextTick = () => {
    const from = performance.now();
    let polls = 0;
    let now;
    while ((now = performance.now()) === from) polls++;
    return { now, polls };
  };
  // Polls in one whole tick, from the same spin the calls are timed with (a separate loop would run in
  // another tier of the script engine, at another rate): the median over 50 ticks.
  let pollsPerMs = 0;
  const calibrate = () => {
    let last = nextTick().now;
    const rates = [];
    for (let i = 0; i < 50; i++) {
      const tick = nextTick();
      rates.push(tick.polls / (tick.now - last));
      last = tick.now;
    }
    rates.sort((x, y) => x - y);
    pollsPerMs = rates[rates.length >> 1];
  };
  const timed = async (command) => {
    const start = nextTick().now;
    await shell.invoke(command, {}).catch(() => {});
    const edge = nextTick();
    return Math.max(0, edge.now - start - edge.polls / pollsPerMs);
  };
  const batchMean = async (command, calls) => {
    const start = performance.now();
    for (let i = 0; i < calls; i++) await shell.invoke(command, {}).catch(() => {});
    return (performance.now() - start) / calls;
  };

  // Once with the ambient scene running, as the player sees the window, once with it paused (as when the
  // window is in the background): drawing the scene's frames delays the page's own work, the answers included.
  const measure = async (tag) => {
    calibrate();
    for (let i = 0; i < 100; i++) {
      await timed('sac_status');
      await timed('app_info');
    }
    const calls = 1000;
    const sync = [];
    const async_ = [];
    for (let i = 0; i < calls; i++) {
      if (i % 100 === 0) calibrate();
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
      const at = (q) => +s[Math.min(s.length - 1, Math.floor(s.length * q))].toFixed(3);
      return { median: at(0.5), p90: at(0.9), p99: at(0.99), max: at(1) };
    };
    await report(tag + 'polls_per_ms', Math.round(pollsPerMs));
    await report(tag + 'sync_ms', summary(sync));
    await report(tag + 'async_ms', summary(async_));
    // Back to back, timed as a whole: the mean needs no finer clock.
    await report(tag + 'sync_mean_ms', +(await batchMean('sac_status', calls)).toFixed(3));
    await report(tag + 'async_mean_ms', +(await batchMean('app_info', calls)).toFixed(3));
  };
  await report('scene', document.documentElement.dataset.ambient || 'none');
  await measure('scene_running_');
  document.documentElement.dataset.ambient = 'paused';
  await sleep(1000);
  await measure('scene_paused_');
  await report('idle', true);
  await sleep(5000);
  await report('done', true);
  await test({ op: 'tray', id: 'quit' });
})();
