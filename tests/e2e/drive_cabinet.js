// Injected into the demo launcher by the cabinet suite, after a line that sets window.__VY_CABINET__ (the
// two files to attach). The page is driven only by the suite's pointer and keyboard: this script asks for
// each input with "act=..." (a click at a point of the window, text to type, a key) and waits until the page
// shows its effect, reporting what the player sees.
(async () => {
  const given = window.__VY_CABINET__;
  const test = (message) => window.webkit.messageHandlers.vy.postMessage(__VY_BRIDGE_KEY__ + JSON.stringify({ kind: 'test', ...message }));
  const report = (name, value) => test({ op: 'report', text: name + '=' + JSON.stringify(value) });
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const until = async (what, limit_ms = 20000) => {
    for (let waited = 0; waited < limit_ms; waited += 100) {
      const got = what();
      if (got) return got;
      await sleep(100);
    }
    return what();
  };
  const find = (selector, text) =>
    [...document.querySelectorAll(selector)].find((e) => text === undefined || text.test(e.textContent));
  let acts = 0;
  const act = async (what) => {
    await report('act', { n: ++acts, ...what });
    await sleep(700);
  };
  // Clicks the element's centre with the real pointer, once it is shown.
  const click = async (name, selector, text) => {
    const el = await until(() => find(selector, text));
    if (!el) throw new Error('not shown: ' + name);
    el.scrollIntoView({ block: 'center' });
    await sleep(200);
    const r = el.getBoundingClientRect();
    await act({ click: [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)] });
  };
  const type = (text) => act({ type: text });
  const shot = async (name) => {
    await sleep(600);
    await test({ op: 'screenshot' });
    await act({ keep: name });
  };
  const step = async (name, check, limit_ms) => {
    const seen = await until(check, limit_ms);
    await report(name, seen || false);
    if (!seen) throw new Error('step failed: ' + name);
  };
  try {
    while (!given || !window.__VY_SHELL__) await sleep(20);

    // Sign in from the profile box; the services approve at once.
    await click('sign-in', '.profile-login');
    await step('signed_in', () => !!document.querySelector('.profile-button'), 40000);

    await click('cabinet', '.nav-item[data-section="cabinet"]');
    await step('cabinet', () => {
      const coins = document.querySelector('.cab-coins')?.textContent;
      const accounts = find('.cabinet', /hero/);
      return coins && accounts ? coins.replace(/\s+/g, ' ').trim() : null;
    });
    await shot('cabinet.png');

    // A new game account through the dialog.
    await click('add account', '.cab-pane .cab-btn', /./);
    await until(() => document.querySelector('.ga-dialog'));
    if (!document.querySelector('.ga-form')) await click('create', '.ga-dialog .cab-toprow .cab-btn');
    await click('login', '.ga-form input.mono');
    await type(given.login);
    await click('password', '.ga-form input[type="password"]');
    await type(given.password);
    await shot('game-account-form.png');
    await click('create submit', '.ga-form button[type="submit"]');
    await step('created', () => find('.ga-account', new RegExp('^\\s*' + given.login + '\\b')) ? given.login : null);

    // Its password changed from the list.
    const row = () => find('.ga-account', new RegExp(given.login));
    await click('edit', '.ga-account .cab-btn-small', new RegExp('.'));
    await until(() => row()?.querySelector('input[type="password"]'));
    await click('new password', '.ga-account input[type="password"]');
    await type(given.new_password);
    await click('save password', '.ga-account button[type="submit"]');
    await step('password_changed', () => document.querySelector('.ga-account .action-msg-ok')?.textContent.trim());
    await shot('game-account-changed.png');
    await act({ key: 'Escape' });
    await until(() => !document.querySelector('.ga-dialog'), 5000);
    if (document.querySelector('.ga-dialog')) await click('close', '.ga-dialog .dialog-close, .ga-dialog [aria-label]');

    // A bug report with two files chosen in the shell's file dialog.
    const opener = () => [...document.querySelectorAll('.cab-btn')].find((b) => /ошибк|bug|помил/i.test(b.textContent));
    if (!opener()) {
      const tab = [...document.querySelectorAll('.cabinet .tab-strip-tab')].find((b) => /поддерж|support|підтрим/i.test(b.textContent));
      if (tab) await click('support tab', '.cabinet .tab-strip-tab', new RegExp(tab.textContent.trim()));
    }
    if (!(await until(opener, 4000))) await click('support', '.nav-item[data-section="support"]');
    await step('report_button', () => opener()?.textContent.trim());
    await click('bug report', '.cab-btn', /ошибк|bug|помил/i);
    await until(() => document.querySelector('.bug-form'));
    await click('subject', '.bug-form input.cab-input');
    await type('Окно гаснет');
    await click('description', '.bug-form textarea');
    await type('После входа окно клиента гаснет на загрузке.');
    for (const [i, path] of given.files.entries()) {
      await click('add file', '.bug-files .cab-btn');
      await sleep(1500);  // the file chooser opens as a window of its own
      await act({ key: 'ctrl+l' });
      await type(path);
      await act({ key: 'Return' });
      await step('files_' + (i + 1), () => document.querySelectorAll('.bug-file').length === i + 1 && i + 1, 15000);
    }
    await shot('bug-report-form.png');
    await click('send', '.bug-form button[type="submit"]');
    await step('ticket', () => document.querySelector('.bug-done-title .mono')?.textContent, 20000);
    await shot('bug-report-sent.png');
  } catch (e) {
    await report('driver_error', String(e && e.stack ? e.stack : e));
  }
  await report('done', true);
  await test({ op: 'tray', id: 'quit' });
})();
