// Injected into the demo launcher by the cabinet suite, after a line that sets window.__VY_ACCOUNTS__ (where
// to park the pointer). The services list, beside the profile's account, one whose login and characters are
// records, and give that account a character whose name is one. The player signs in from the profile box,
// opens the cabinet and then the footer's account picker, both by the suite's real pointer; the script
// reports the accounts each shows with their characters, and the picker's chosen entry and its trigger.
// It never calls the bridge's commands.
(async () => {
  const given = window.__VY_ACCOUNTS__;
  const { test, report, until, text, click, key, shot, step, signIn, failed } = window.vyDriverKit({ park: given.park });
  try {
    await until('page bridge', () => given && window.__VY_SHELL__);
    await signIn();

    await click('cabinet', () => document.querySelector('.nav-item[data-section="cabinet"]'));
    await step('cabinet', () => {
      const cards = [...document.querySelectorAll('.cabinet .cab-card')].filter((c) => c.querySelector('.cab-login'));
      const seen = cards.map((c) => [text(c.querySelector('.cab-login')), [...c.querySelectorAll('.cab-char-name')].map(text)]);
      return seen.length ? seen : null;
    });

    // The overview reaches the footer on its own poll after the sign-in: the picker is read once it lists
    // the profile's account.
    await click('account picker', () => document.querySelector('.account-trigger'));
    await step('picker', () => {
      const options = [...document.querySelectorAll('.account-menu .account-option')].map((o) => [
        text(o.querySelector('.account-option-label')),
        text(o.querySelector('.account-option-side')),
        o.getAttribute('aria-selected') === 'true',
      ]);
      return options.some(([label]) => label === 'hero') ? options : null;
    });
    await report('trigger', document.querySelector('.account-trigger')?.getAttribute('title') ?? null);
    await shot('odd-accounts-picker.png');
    await key('Escape');
    await until('account picker closed', () => !document.querySelector('.account-menu'), 5000);
  } catch (e) {
    await failed(e, 'odd-accounts-failure.png');
  }
  await report('done', true);
  await test({ op: 'tray', id: 'quit' });
})();
