// Injected into the real window in test runs: hides the window as its close does, then reports when the
// window is shown again (the test brings it back from the tray) and quits.
(async () => {
  const test = (message) => window.webkit.messageHandlers.vy.postMessage(__VY_BRIDGE_KEY__ + JSON.stringify({ kind: 'test', ...message }));
  const report = (name, value) => test({ op: 'report', text: name + '=' + JSON.stringify(value) });
  const visible = () => test({ op: 'visible' }).then((t) => JSON.parse(t).value);
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  try {
    await window.__VY_SHELL__.window.close();
    await report('hidden', !(await visible()));
    let back = false;
    for (let i = 0; i < 600 && !back; i++) {
      await sleep(50);
      back = await visible();
    }
    await report('back', back);
  } catch (e) {
    await report('driver_error', String(e));
  }
  await report('done', true);
  await test({ op: 'tray', id: 'quit' });
})();
