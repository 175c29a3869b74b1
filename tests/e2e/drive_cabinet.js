// Injected into the demo launcher by the cabinet suite, after a line that sets window.__VY_CABINET__ (the
// game account to create, its passwords, the bug report and its two files, the texts the player reads). The
// page is driven only by the suite's pointer and keyboard: this script asks for each input with "act=..." (a
// click at a point of the window, text to type, a key, a file to pick in the file dialog) and waits until the
// page shows its effect, reporting what the player sees. It never calls the bridge's commands. Last it
// installs the client and plays; its report of "game" asks the suite to look at the started game and end the
// launcher by a signal.
(async () => {
  const given = window.__VY_CABINET__;
  const { test, report, until, text, named, click, type, key, shot, step, signIn, failed } = window.vyDriverKit({ park: given.park });
  // The logins the footer's account picker offers, read with the menu opened and closed by the player.
  const pickerLogins = async (want) => {
    await click('account picker', () => document.querySelector('.account-trigger'));
    const logins = () => [...document.querySelectorAll('.account-menu .account-option')].filter((o) => !o.dataset.saved)
      .map((o) => text(o.querySelector('.account-option-label')));
    return until('account picker lists', () => document.querySelector('.account-menu') && want(logins()) && logins(), 15000);
  };
  const dialog = (cls) => document.querySelector('.dialog-card.' + cls);
  let played = false;
  try {
    await until('page bridge', () => given && window.__VY_SHELL__);

    // Sign in from the profile box; the services approve at once, and the page opens the sign-in address.
    // The keyring has no default collection yet, so as the sign-in is stored it asks in a window of its own
    // for the new collection's password, which the suite types there.
    await signIn({ keyring: 'road-keyring-2' });
    await report('keyring_prompt', true);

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
    await until('account picker closed', () => !document.querySelector('.account-menu'), 5000);
    // The welcome toast has gone by now: the cabinet is seen whole.
    await until('no toast over the cabinet', () => !document.querySelector('.toast'), 8000);
    await shot('cabinet.png');

    // A new game account through the dialog.
    await click('add account', () => named('.cabinet .cab-btn', given.texts.addAccount));
    await until('game accounts dialog', () => dialog('ga-dialog'));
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

    // Its password kept on this PC, in the collection the sign-in had the keyring make.
    await click('link existing', () => named('.ga-dialog .cab-btn', given.texts.claimExisting));
    await click('login', () => document.querySelector('.ga-form input.mono'));
    await type(given.login);
    await click('password', () => document.querySelector('.ga-form input[type="password"]'));
    await type(given.new_password);
    await click('save on this PC', () => named('.ga-form .cab-btn', given.texts.savePassword));
    await step('saved', () => {
      const chips = [...document.querySelectorAll('.ga-saved .ga-chip .mono')].map(text);
      const places = [...document.querySelectorAll('.ga-saved .ga-chip .ga-chip-place')].map(text);
      const done = text(document.querySelector('.ga-saved .action-msg-ok'));
      return done && chips.length ? { done, chips, places, hint: text(document.querySelector('.ga-saved .cab-muted')) } : null;
    }, 60000);
    await shot('game-account-saved.png');
    await click('close accounts', () => dialog('ga-dialog')?.querySelector('.dialog-close'));
    await step('accounts_closed', () => !dialog('ga-dialog'), 5000);

    // The footer's picker and the cabinet both know the new account.
    await report('picker_after', await pickerLogins((l) => l.includes(given.login)));
    await shot('picker-after.png');
    await key('Escape');
    await until('account picker closed again', () => !document.querySelector('.account-menu'), 5000);
    await step('cabinet_after', () => {
      const logins = [...document.querySelectorAll('.cabinet .cab-login')].map(text);
      return logins.includes(given.login) ? logins : null;
    });

    // A bug report from the cabinet's support tab, with two files picked in the shell's file dialog.
    // The tab's label may carry the count of open tickets after it.
    await click('support tab', () => named('.cabinet .tab-strip-tab', new RegExp('^' + given.texts.supportTab)));
    await click('report', () => named('.cabinet .cab-btn', given.texts.reportProblem));
    await until('bug report dialog', () => dialog('bug-dialog'));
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

    // Install, then play with the manual login chosen: signed in, the saved password's account gets a login
    // ticket in the launch file. The suite ends the launcher by a signal once the game has started.
    const footer = () => ({
      title: text(document.querySelector('.client-status-title')),
      button: text(document.querySelector('.play-text')),
      busy: !!document.querySelector('.client-status-title.tone-busy'),
    });
    await click('install', () => named('.play-btn', given.texts.install));
    await step('installed', () => !footer().busy && footer().button === given.texts.play, 60000);
    await click('account picker', () => document.querySelector('.account-trigger'));
    await click('manual login', () => named('.account-menu .account-option', given.texts.noAuto));
    await step('no_account', () => text(document.querySelector('.account-trigger-label')) === given.texts.noAuto, 5000);
    await click('play', () => document.querySelector('.play-btn'), { unseen: true });
    await step('played', () => (footer().title === given.texts.running ? footer().title : null), 60000);
    played = true;
    await report('game', true);
  } catch (e) {
    await failed(e, 'failure.png');
  }
  await report('done', true);
  if (!played) await test({ op: 'tray', id: 'quit' });
})();
