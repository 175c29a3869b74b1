// Injected into the demo launcher by the cabinet suite, after a line that sets window.__VY_NO_ACCOUNT__ (the
// flags in order, the labels the player presses in each language, a subject and a description, and where to
// park the pointer). The services give the profile only a game account of the wrong type. The player signs
// in and, in each language, opens the cabinet's bug report; the first time the player also fills its
// subject and description. The script reports, per language, the report's warning and whether its send
// button is held. It never calls the bridge's commands.
(async () => {
  const given = window.__VY_NO_ACCOUNT__;
  const { test, report, until, text, named, click, type, key, step, signIn, toFlag, failed } = window.vyDriverKit({ park: given.park });
  const $ = (sel) => document.querySelector(sel);
  try {
    await until('page bridge', () => given && window.__VY_SHELL__);
    await signIn();
    await click('cabinet', () => $('.nav-item[data-section="cabinet"]'));
    const held = {};
    let filled = false;
    for (const flag of given.flags) {
      await toFlag(flag);
      const t = given.texts[flag];
      // The tab's label may carry the count of open tickets after it.
      await click('support tab ' + flag, () => named('.cabinet .tab-strip-tab', new RegExp('^' + t.supportTab)));
      await click('report ' + flag, () => named('.cabinet .cab-btn', t.reportProblem));
      await until('bug report dialog ' + flag, () => $('.dialog-card.bug-dialog'), 10000);
      if (!filled) {
        await click('subject', () => $('.bug-form input.cab-input'));
        await type(given.subject);
        await step('subject', () => $('.bug-form input.cab-input')?.value === given.subject, 5000);
        await click('description', () => $('.bug-form textarea'));
        await type(given.description);
        await step('description', () => $('.bug-form textarea')?.value === given.description, 5000);
        filled = true;
      }
      // The accounts come after the dialog opens: the warning is what says they did.
      const warn = await until('no account warned ' + flag, () => text($('.bug-form .bug-warn')), 20000);
      const send = $('.bug-form button[type="submit"]');
      held[flag] = { warn, sendDisabled: !!send?.disabled };
      await key('Escape');
      await until('bug report closed ' + flag, () => !$('.dialog-card.bug-dialog'), 5000);
    }
    await report('held', held);
  } catch (e) {
    await failed(e, 'no-account-failure.png');
  }
  await report('done', true);
  await test({ op: 'tray', id: 'quit' });
})();
