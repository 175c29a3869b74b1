// Injected into the real window in test runs after the drivers' kit: drives the bridge and reports through
// the shell's test channel.
(async () => {
  const shell = window.__VY_SHELL__;
  const { test, report, until, visible, failed } = window.vyDriverKit();
  const settle = (p) => p.then((v) => ({ ok: true, v }), (e) => ({ ok: false, e: String(e) }));
  try {
    await until('page checks', () => window.__checks);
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
    await report('event', await until('event received', () => received));
    unlisten();
    received = null;
    // Events come in the order they are sent: once one sent after it has come, the event sent to no
    // listener would have come too.
    let marked = false;
    const unmark = await shell.listen('test:marker', () => { marked = true; });
    await test({ op: 'emit', event: 'update:progress', payload: { phase: 'late' } });
    await test({ op: 'emit', event: 'test:marker', payload: null });
    await until('marker event received', () => marked);
    unmark();
    await report('event_after_unlisten', marked ? received : 'no marker');

    await report('open_file_url', await settle(shell.opener.openUrl('file:///etc/passwd')));
    await report('newline_url', await settle(shell.opener.openUrl('https://vellmora.net/a\nb')));

    // Hostile messages: each is refused and the process stays up for the rest of the drive.
    const channel = window.webkit.messageHandlers.vy;
    const raw = (text, via = channel) => via.postMessage(text).then(
      (t) => { const a = JSON.parse(t); return a.ok ? { ok: true } : { ok: false, e: a.error }; },
      (e) => ({ ok: false, rejected: String(e) }));
    const invoke = (args) => '{"kind":"invoke","cmd":"get_config","args":' + args + '}';
    await report('unkeyed_message', await raw(invoke('{}')));
    const frame = document.createElement('iframe');
    document.body.appendChild(frame);
    const child = frame.contentWindow.webkit && frame.contentWindow.webkit.messageHandlers.vy;
    await report('child_frame', child ? await raw(invoke('{}'), child) : 'no channel');
    frame.remove();
    const long = (e) => ({ ok: e.ok, length: String(e.e).length, head: String(e.e).slice(0, 16) });
    await report('long_command', long(await settle(shell.invoke('x'.repeat(10 * 1024 * 1024), {}))));
    await report('long_url', long(await settle(shell.opener.openUrl('file:///' + 'x'.repeat(10 * 1024 * 1024)))));
    const listened = (event) => settle(shell.listen(event, () => {}));
    await report('long_event', long(await listened('x'.repeat(100 * 1024))));
    // A thousand names: the shell refuses them from some point on, and takes a name again once one is given up.
    const kept = [];
    let refusal = null;
    for (let i = 0; i < 1000 && !refusal; ++i) {
      const r = await listened('many:' + i);
      if (r.ok) kept.push(r.v); else refusal = r.e;
    }
    kept.pop()();
    const again = await listened('many:again');
    for (const unlisten of kept) unlisten();
    if (again.ok) again.v();
    await report('many_events', { all_kept: refusal === null, e: refusal, again: again.ok });
    await report('nested_message', await raw(__VY_BRIDGE_KEY__ + invoke('['.repeat(100) + ']'.repeat(100))));
    await report('deep_message', await raw(__VY_BRIDGE_KEY__ + invoke('['.repeat(100000) + ']'.repeat(100000))));
    await report('minimized', await shell.window.isMinimized());
    await test({ op: 'screenshot' });
    await shell.window.close();
    await report('visible_after_close', await visible());
    await test({ op: 'tray', id: 'show' });
    await report('visible_after_show', await visible());
  } catch (e) {
    await failed(e);
  }
  await report('done', true);
  await test({ op: 'tray', id: 'quit' });
})();
