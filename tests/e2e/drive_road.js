// Injected into the demo launcher by the end-to-end suite, after the drivers' kit and a line that sets
// window.__VY_ROAD__ (the game account of the local services). Walks a player's whole road through the page
// bridge and reports each step through the shell's test channel; "want=..." asks the suite for a hand
// outside the window.
(async () => {
  const road = window.__VY_ROAD__;
  const { test, report, lapse, until, failed, rejection } = window.vyDriverKit();
  const settle = (p) => p.then((v) => ({ ok: true, v }), (e) => ({ ok: false, e: rejection(e) }));
  const invoke = (name, args = {}) => settle(window.__VY_SHELL__.invoke(name, args));
  try {
    await until('page bridge', () => window.__VY_SHELL__ && road);
    const shell = window.__VY_SHELL__;

    // The page's own start-up check settles first: a fresh folder is offered for install, nothing starts.
    const offer = () => document.querySelector('.play-text')?.textContent || '';
    await until('install offered', () => /^(Установить|Install)$/.test(offer().trim()), 60000);
    await report('startup_offer', offer().trim());

    // Sign in with a code; the services approve it.
    const begun = await invoke('auth_begin');
    await report('auth_begin', begun.ok && typeof begun.v.code === 'string');
    const polled = await until('sign-in decided', async () => {
      const p = await invoke('auth_poll', { secret: begun.v.secret });
      return (!p.ok || p.v.status !== 'pending') && p;
    });
    await report('auth_poll', polled.ok ? polled.v.status : polled.e);
    const me = await invoke('auth_me');
    await report('auth_me', me.ok ? me.v.name : me.e);

    const check = await invoke('check_update');
    await report('check_before', check.ok ? { version: check.v.version, needs_update: check.v.needs_update } : check.e);

    // Install with progress; pause, resume and cancel it midway, then install for good. One file at a
    // time, so that the install lasts long enough for each step to land before its end.
    const config = await invoke('get_config');
    await report('one_at_a_time', (await invoke('save_config', { config: { ...config.v, concurrency: 1 } })).ok);
    const progress = [];
    // Only the download's reports: a verification's late ones must not start the pause early.
    await shell.listen('update:progress', (p) => p.phase === 'download' && progress.push(p));
    let first = settle(shell.invoke('start_update', {}));
    await report('progress_seen', await until('download progress', () => progress.some((p) => p.processed > 0 && !p.done), 15000));
    await invoke('pause_tasks');
    // The file in flight is finished first; the pause holds before the next, and the reports go on.
    await until('pause held', () => {
      const last = progress.slice(-3);
      return last.length === 3 && last.every((p) => p.paused && p.processed === last[0].processed);
    }, 10000);
    const paused_at = progress.length;
    const paused_bytes = progress[progress.length - 1].processed;
    // Held while the reports go on: three more of them.
    await until('reports while paused', () => progress.length >= paused_at + 3);
    const later = progress.slice(paused_at);
    await report('paused_still', later.every((p) => p.processed === paused_bytes) ? true : { paused_bytes, later: later.map((p) => p.processed) });
    await report('paused_flag', later.length > 0 && later.every((p) => p.paused));
    await invoke('resume_tasks');
    await report('resumed', await until('download resumed', () => progress[progress.length - 1].processed > paused_bytes, 10000));
    await invoke('cancel_tasks');
    const cancelled = await first;
    await report('cancelled_done', progress.some((p) => p.done) && !!cancelled);
    const before_install = await invoke('check_update', { readonly: true });
    await report('after_cancel_needs_update', before_install.ok && before_install.v.needs_update);
    const installed = await invoke('start_update');
    await report('install', installed);
    await report('install_done', progress.length > 0 && progress[progress.length - 1].done === true);
    const after = await invoke('check_update');
    await report('check_after', after.ok ? { version: after.v.version, needs_update: after.v.needs_update } : after.e);

    const verified = await invoke('verify_files');
    await report('verify', verified.ok ? { mismatched: verified.v.mismatched, missing: verified.v.missing } : verified.e);

    // The suite changes one installed file; verification sees it and a repair mends it.
    await report('want', 'corrupt');
    const seen = await until('changed file found', async () => {
      const v = await invoke('verify_files');
      return (!v.ok || v.v.mismatched > 0) && v;
    });
    await report('verify_corrupt', seen.ok ? { mismatched: seen.v.mismatched, missing: seen.v.missing } : seen.e);
    const repaired = await invoke('repair');
    await report('repair', repaired.ok ? repaired.v.mismatched : repaired.e);
    const mended = await invoke('verify_files');
    await report('verify_mended', mended.ok ? { mismatched: mended.v.mismatched, missing: mended.v.missing } : mended.e);

    // The client's language, with its pack.
    await report('languages', (await invoke('game_languages')).v);
    await report('set_language', await invoke('set_client_language', { lang: 'en' }));
    await report('language_config', (await invoke('get_config')).v.language);

    // Play with a saved account of the profile: the game gets the account and a one-time token.
    await report('saved', (await invoke('saved_account_save', { login: road.login, password: road.password })).ok);
    const played = await invoke('play', { account: road.login });
    await report('play', played.ok && played.v.launched ? true : played);
    await report('want', 'game');
    // The tickets are wiped from the launch file a while after the launch, which the suite watches in the
    // file and the page cannot see: the launcher is kept running past that while.
    await lapse(road.wipe_wait_ms);

    const out = await invoke('auth_logout');
    await report('logout', out.ok);
    const gone = await invoke('auth_me');
    await report('me_after_logout', gone.ok ? gone.v : gone.e);
  } catch (e) {
    await failed(e);
  }
  await report('done', true);
  await test({ op: 'tray', id: 'quit' });
})();
