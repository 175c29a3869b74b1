// Injected into the real window in test runs: drives the bridge and reports through the shell's test channel.
(async () => {
  const shell = window.__VY_SHELL__;
  const test = (message) => window.webkit.messageHandlers.vy.postMessage(JSON.stringify({ kind: 'test', ...message }));
  const report = (name, value) => test({ op: 'report', text: name + '=' + JSON.stringify(value) });
  const settle = (p) => p.then((v) => ({ ok: true, v }), (e) => ({ ok: false, e: String(e) }));
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  try {
    while (!window.__checks) await sleep(20);
    const checks = await window.__checks;
    for (const [k, v] of Object.entries(checks)) await report(k, v);

    const config = await settle(shell.invoke('get_config', {}));
    await report('get_config', config.ok && typeof config.v.install_dir === 'string' && config.v.client === '110');
    await report('unknown_command', await settle(shell.invoke('Play', {})));
    await report('bad_args', await settle(shell.invoke('set_sharpen', { value: 'x' })));
    await report('pause', await settle(shell.invoke('pause_tasks', {})));

    let received = null;
    const unlisten = await shell.listen('update:progress', (payload) => { received = payload; });
    await test({ op: 'emit', event: 'update:progress', payload: { phase: 'download', processed: 5 } });
    for (let i = 0; i < 100 && received === null; i++) await sleep(20);
    await report('event', received);
    unlisten();
    received = null;
    await test({ op: 'emit', event: 'update:progress', payload: { phase: 'late' } });
    await sleep(200);
    await report('event_after_unlisten', received);

    await report('open_file_url', await settle(shell.opener.openUrl('file:///etc/passwd')));
    await report('minimized', await shell.window.isMinimized());
    await test({ op: 'screenshot' });
    await sleep(300);
    await shell.window.close();
    await report('visible_after_close', await test({ op: 'visible' }).then((t) => JSON.parse(t).value));
    await test({ op: 'tray', id: 'show' });
    await report('visible_after_show', await test({ op: 'visible' }).then((t) => JSON.parse(t).value));
  } catch (e) {
    await report('driver_error', String(e));
  }
  await report('done', true);
  await test({ op: 'tray', id: 'quit' });
})();
