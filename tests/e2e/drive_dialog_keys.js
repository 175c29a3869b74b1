// Injected into the demo launcher by the cabinet suite, after a line that sets window.__VY_DIALOG_KEYS__ (the
// rounds in order: a dialog, the flag of its language, the section its opener stands in, the opener and its
// label, the keys that open the dialog from it; where to park the pointer). Each dialog is reached by the
// keyboard alone, as a player without a pointer reaches it: Tab (or Shift+Tab) to the section's button and
// Enter, then to the opener and its keys. The script reports, per round, where the focus is when the dialog
// opens, where Tab and Shift+Tab took it and which of the dialog's controls they never reached, the dialog's
// title and first label, whether Escape closed it and where the focus went then. Between the signed-out
// rounds and the others the player signs in, the suite confirming the code as another browser would. It
// never calls the bridge's commands.
(async () => {
  const given = window.__VY_DIALOG_KEYS__;
  const { test, report, until, text, named, click, key, step, toFlag, failed } = window.vyDriverKit({ park: given.park });
  const $ = (sel) => document.querySelector(sel);
  const card = () => $('[role="dialog"]');
  // What a control is, for a report: its label, else its text, else its tag.
  const nameOf = (el) => {
    if (!el || el === document.body) return '<body>';
    const label = (el.getAttribute('aria-label') || text(el) || el.getAttribute('placeholder') || '').slice(0, 40);
    return '<' + el.tagName.toLowerCase() + '> ' + label;
  };
  // Where the keyboard's focus is: in the open dialog, on the opener, out of the page (the web view lost it
  // to the window), or on what else holds it.
  const focusAt = (opener) => {
    if (!document.hasFocus()) return 'outside the page';
    const a = document.activeElement;
    if (a?.closest('[role="dialog"]')) return 'dialog';
    if (opener && a === opener) return 'opener';
    return nameOf(a);
  };
  // The controls Tab can reach in the dialog, as a player counts them: shown, enabled, not taken out.
  const stops = (root) =>
    [...root.querySelectorAll('button, input, select, textarea, a[href], [tabindex]')].filter(
      (el) => el.tabIndex >= 0 && !el.disabled && el.getClientRects().length > 0 && !el.closest('[inert], [hidden]'),
    );
  // Presses Tab, or Shift+Tab where the control is before the focus, until `find` gives the focused control.
  const tabTo = async (name, find, limit = 60) => {
    for (let i = 0; ; i += 1) {
      const target = await until('shown: ' + name, () => {
        const e = find();
        return e && !e.disabled && e.getClientRects().length > 0 ? e : null;
      }, 20000);
      const at = document.activeElement;
      if (at === target) return target;
      if (i >= limit) throw new Error(`${name}: not reached by ${limit} presses of Tab; the focus is on ${nameOf(at)}`);
      const before = at && at !== document.body && target.compareDocumentPosition(at) & Node.DOCUMENT_POSITION_FOLLOWING;
      await key(before ? 'shift+Tab' : 'Tab');
    }
  };
  // A check that may not come true: whether it did within the bound.
  const within = (name, check, limit_ms) => until(name, check, limit_ms).then(() => true, () => false);

  // One round: the dialog opened from its section by the keyboard, gone round, closed by Escape.
  const round = async (r) => {
    const what = r.dialog + ' ' + r.flag;
    await toFlag(r.flag);
    if (r.section) {
      const nav = await tabTo('section ' + r.section + ' ' + r.flag, () => $(`.nav-item[data-section="${r.section}"]`));
      await key('Return');
      await until('section ' + r.section + ' shown ' + r.flag, () => nav.getAttribute('aria-current') === 'page' || nav.classList.contains('active'), 20000);
    }
    const opener = await tabTo('opener of ' + what, () => (r.opener.label === null ? $(r.opener.selector) : named(r.opener.selector, r.opener.label)));
    for (const k of r.keys) await key(k);
    const dialog = await until('dialog open: ' + what, card, 20000);
    // The dialog's own parts come with it, its title first; the focus is read once it stands.
    const titled = () => text(document.getElementById(dialog.getAttribute('aria-labelledby') ?? ''));
    await until('dialog titled: ' + what, titled, 10000);
    const seen = { title: titled(), label: r.label ? text(dialog.querySelector(r.label)) : null };
    await until('first control in: ' + what, () => stops(dialog).length > 0, 10000);
    seen.focus_on_open = focusAt(opener);

    // Round the controls each way, two presses past the last, so the end meets the start both ways.
    for (const [press, name] of [['Tab', 'tab'], ['shift+Tab', 'shift_tab']]) {
      const reached = new Set();
      const out = [];
      const times = stops(dialog).length + 2;
      for (let i = 1; i <= times; i += 1) {
        await key(press);
        const at = focusAt(opener);
        if (at === 'dialog') reached.add(document.activeElement);
        else out.push(press + ' ' + i + ': ' + at);
      }
      seen[name + '_out'] = out;
      seen[name + '_missed'] = stops(dialog).filter((el) => !reached.has(el)).map(nameOf);
    }

    await key('Escape');
    seen.escape_closed = await within('closed by Escape: ' + what, () => !card(), 5000);
    if (!seen.escape_closed) {
      // Closed as a pointer would, so that the next round starts from a page without it.
      await click('close of ' + what, () => card()?.querySelector('[data-modal-close]') ?? [...(card()?.querySelectorAll('button') ?? [])].pop());
      await until('closed by its button: ' + what, () => !card(), 10000);
    }
    await within('focus back: ' + what, () => focusAt(opener) === 'opener', 3000);
    seen.focus_back = focusAt(opener);
    await report('round ' + what, seen);
  };

  try {
    await until('page bridge', () => given && window.__VY_SHELL__);
    for (const r of given.rounds) {
      if (r.signedIn && !$('.profile-button')) {
        await click('sign-in', () => $('.profile-login'));
        const code = await step('code', () => text($('[data-testid="login-code"]')) || null, 20000);
        await report('confirm', code);
        await step('signed_in', () => text($('.profile-button')) || null, 40000);
      }
      await round(r);
    }
  } catch (e) {
    await failed(e, 'dialog-keys-failure.png');
  }
  await report('done', true);
  await test({ op: 'tray', id: 'quit' });
})();
