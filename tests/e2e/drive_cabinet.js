// Injected into the demo launcher by the cabinet suite, after a line that sets window.__VY_CABINET__ (the
// game account to create, its passwords, the bug report and its two files). The page is driven only by the
// suite's pointer and keyboard: this script asks for each input with "act=..." (a click at a point of the
// window, text to type, a key, a file to pick in the file dialog) and waits until the page shows its effect,
// reporting what the player sees. It never calls the bridge's commands.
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
  const text = (el) => (el?.textContent ?? '').replace(/\s+/g, ' ').trim();
  // The first element under `root` matching `selector` whose visible text is `label` (or contains it, for a
  // regular expression).
  const named = (selector, label, root = document) =>
    [...root.querySelectorAll(selector)].find((e) => (label instanceof RegExp ? label.test(text(e)) : text(e) === label));
  // The suite ends each input by parking the pointer on an empty spot of the title bar, one pixel apart for
  // odd and even inputs: the page sees that move only once the input before it has been given.
  let acts = 0;
  let parked = 0;
  window.addEventListener('mousemove', (e) => {
    if (!e.isTrusted || e.clientY !== given.park[1]) return;
    if (e.clientX === given.park[0] + ((parked + 1) % 2)) parked += 1;
  }, true);
  const act = async (what, settle_ms = 250) => {
    acts += 1;
    await report('act', { ...what, park: [given.park[0] + (acts % 2), given.park[1]] });
    if (!(await until(() => parked >= acts, 60000))) throw new Error('input not given: ' + JSON.stringify(what));
    await sleep(settle_ms);
  };
  // Clicks the element's centre with the real pointer once it is shown and enabled; `then` is what the
  // suite does right after the click (a dialog the click opens holds the pointer until it closes).
  const click = async (name, find, then = {}) => {
    const el = await until(() => {
      const e = find();
      return e && !e.disabled && e.getClientRects().length > 0 ? e : null;
    });
    if (!el) throw new Error('not shown: ' + name);
    el.scrollIntoView({ block: 'center' });
    await sleep(150);
    const r = el.getBoundingClientRect();
    await act({ click: [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)], name, ...then });
  };
  const type = (value) => act({ type: value });
  const key = (name) => act({ key: name });
  // The window as the screen shows it, taken by the suite.
  const shot = async (name) => {
    await sleep(400);
    await act({ capture: name }, 0);
  };
  const step = async (name, check, limit_ms) => {
    const seen = await until(check, limit_ms);
    await report(name, seen || false);
    if (!seen) throw new Error('step failed: ' + name);
    return seen;
  };
  // The logins the footer's account picker offers, read with the menu opened and closed by the player.
  const pickerLogins = async (want) => {
    await click('account picker', () => document.querySelector('.account-trigger'));
    const logins = () => [...document.querySelectorAll('.account-menu .account-option')].filter((o) => !o.dataset.saved)
      .map((o) => text(o.querySelector('.account-option-label')));
    const seen = await until(() => document.querySelector('.account-menu') && want(logins()) && logins(), 15000);
    return seen || logins();
  };
  const dialog = (cls) => document.querySelector('.dialog-card.' + cls);
  try {
    while (!given || !window.__VY_SHELL__) await sleep(20);

    // Sign in from the profile box; the services approve at once, and the page opens the sign-in address.
    await click('sign-in', () => document.querySelector('.profile-login'));
    await step('signed_in', () => text(document.querySelector('.profile-button')) || null, 40000);

    await click('cabinet', () => document.querySelector('.nav-item[data-section="cabinet"]'));
    await step('cabinet', () => {
      const title = text(document.querySelector('.cabinet .view-header-title'));
      const coins = text(document.querySelector('.cab-coins'));
      const logins = [...document.querySelectorAll('.cabinet .cab-login')].map(text);
      return coins && logins.length ? { title, coins, logins } : null;
    });
    await report('picker_before', await pickerLogins((l) => l.includes(given.profile_login)));
    await shot('picker-before.png');
    await key('Escape');
    await until(() => !document.querySelector('.account-menu'), 5000);
    // The welcome toast has gone by now: the cabinet is seen whole.
    await until(() => !document.querySelector('.toast'), 8000);
    await shot('cabinet.png');

    // A new game account through the dialog.
    await click('add account', () => named('.cabinet .cab-btn', given.texts.addAccount));
    await until(() => dialog('ga-dialog'));
    await step('dialog_accounts', () => {
      const rows = [...document.querySelectorAll('.ga-account .ga-grow')].map(text);
      return rows.length ? rows : null;
    });
    await click('create new', () => named('.ga-dialog .cab-btn', given.texts.createNew));
    await click('login', () => document.querySelector('.ga-form input.mono'));
    await type(given.login);
    await click('password', () => document.querySelector('.ga-form input[type="password"]'));
    await type(given.password);
    await shot('game-account-form.png');
    await click('create', () => named('.ga-form button[type="submit"]', given.texts.create));
    const row = () => [...document.querySelectorAll('.ga-account')].find((r) => text(r.querySelector('.ga-grow')) === given.login);
    await step('created', () => (row() && !document.querySelector('.ga-form') ? given.login : null));

    // Its password changed from its own row.
    await click('edit password', () => row()?.querySelector('.ga-account-row .cab-btn'));
    await click('new password', () => row()?.querySelector('input[type="password"]'));
    await type(given.new_password);
    await click('save password', () => row()?.querySelector('button[type="submit"]'));
    await step('password_changed', () => text(row()?.querySelector('.action-msg-ok')) || null);
    await shot('game-account-changed.png');
    await click('close accounts', () => dialog('ga-dialog')?.querySelector('.dialog-close'));
    await step('accounts_closed', () => !dialog('ga-dialog'), 5000);

    // The footer's picker and the cabinet both know the new account.
    await report('picker_after', await pickerLogins((l) => l.includes(given.login)));
    await shot('picker-after.png');
    await key('Escape');
    await until(() => !document.querySelector('.account-menu'), 5000);
    await step('cabinet_after', () => {
      const logins = [...document.querySelectorAll('.cabinet .cab-login')].map(text);
      return logins.includes(given.login) ? logins : null;
    });

    // A bug report from the cabinet's support tab, with two files picked in the shell's file dialog.
    // The tab's label may carry the count of open tickets after it.
    await click('support tab', () => named('.cabinet .tab-strip-tab', new RegExp('^' + given.texts.supportTab)));
    await click('report', () => named('.cabinet .cab-btn', given.texts.reportProblem));
    await until(() => dialog('bug-dialog'));
    // The category and subcategory by keyboard, as the player moves through a closed choice list.
    await click('category', () => named('.bug-form .bug-field > span', given.texts.category));
    for (let i = 0; i < given.report.category_steps; i++) await key('Down');
    await step('category', () => document.querySelectorAll('.bug-form select')[0]?.value === given.report.category && given.report.category, 5000);
    await click('subject', () => document.querySelector('.bug-form input.cab-input'));
    await type(given.report.title);
    await step('subject', () => document.querySelector('.bug-form input.cab-input')?.value === given.report.title, 5000);
    await click('description', () => document.querySelector('.bug-form textarea'));
    await type(given.report.description);
    await step('description', () => document.querySelector('.bug-form textarea')?.value === given.report.description, 5000);
    for (const [i, path] of given.files.entries()) {
      await click('add file', () => named('.bug-files .cab-btn', given.texts.addFile), { choose: path, shot: `file-dialog-${i + 1}.png` });
      await step('files_' + (i + 1), () => {
        const names = [...document.querySelectorAll('.bug-file-name')].map(text);
        return names.length === i + 1 && names;
      }, 15000);
    }
    await shot('bug-report-form.png');
    await click('send', () => document.querySelector('.bug-form button[type="submit"]'));
    await step('ticket', () => text(document.querySelector('.bug-done-title .mono')) || null, 20000);
    await shot('bug-report-sent.png');
    await click('done', () => named('.bug-dialog .cab-btn', given.texts.done));
    await step('report_closed', () => !dialog('bug-dialog'), 5000);
    // Closing reloads the cabinet record: the new ticket stands in the list.
    await step('tickets', () => {
      const rows = [...document.querySelectorAll('.cabinet .ticket-row .ticket-subject')].map(text);
      return rows.some((r) => r.startsWith('#1 ')) ? rows : null;
    });
    await shot('tickets.png');
  } catch (e) {
    await report('driver_error', String(e) + (e && e.stack ? ' @ ' + e.stack : ''));
    await act({ capture: 'failure.png' }, 0).catch(() => {});
  }
  await report('done', true);
  await test({ op: 'tray', id: 'quit' });
})();
