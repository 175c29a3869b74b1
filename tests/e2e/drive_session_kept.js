// Injected into the demo launcher by the cabinet suite, after a line that sets window.__VY_SESSION_KEPT__ (the
// password the player gives the keyring the second time). The keyring has no default collection, so each
// sign-in has it ask for one in its own window: the first time the player cancels it, the second time answers
// it. After each, the settings' sign-in protection row is read in each of the page's languages, chosen in the
// title bar. It never calls the bridge's commands.
(async () => {
  const given = window.__VY_SESSION_KEPT__;
  const { test, report, until, text, click, step, shot, failed } = window.vyDriverKit({ park: given.park });
  const $ = (s) => document.querySelector(s);
  const sessionLine = () => text($('.settings-view [data-device-line="session"]')) || null;
  const languages = ['ru', 'en', 'uk'];
  const langButton = (lang) => document.querySelectorAll('.titlebar .lang-group .lang-btn')[languages.indexOf(lang)];
  // The row in each language; `fresh` says whether a line is the one read since the last sign-in.
  const rowInEachLanguage = async (name, fresh) => {
    const seen = {};
    for (const lang of languages) {
      await click('language ' + lang, () => langButton(lang));
      await until('language ' + lang + ' chosen', () => langButton(lang)?.getAttribute('aria-pressed') === 'true', 5000);
      seen[lang] = await until(name + ' row in ' + lang, () => {
        const line = sessionLine();
        return line && fresh(lang, line) ? line : null;
      }, 20000);
      await shot(`session-${name}-${lang}.png`);
    }
    await report(name, seen);
    return seen;
  };
  try {
    await until('page bridge', () => window.__VY_SHELL__);

    // The services approve at once; the keyring's window comes as the sign-in is stored, and is cancelled.
    await click('sign-in', () => $('.profile-login'), { refuse_keyring: true });
    await step('signed_in', () => text($('.profile-button')) || null, 60000);
    await click('nav settings', () => $('.nav-item[data-section="settings"]'));
    const inFile = await rowInEachLanguage('session_file', () => true);

    // Signed out and in again, the settings left open: the keyring's window is answered this time.
    await click('profile', () => $('.profile-button'));
    await click('sign out', () => $('.profile-menu .profile-menu-item'));
    await step('signed_out', () => $('.profile-login'), 20000);
    await click('sign-in again', () => $('.profile-login'), { keyring: given.keyring_password });
    await step('signed_in_again', () => text($('.profile-button')) || null, 60000);
    await rowInEachLanguage('session_keyring', (lang, line) => line !== inFile[lang]);
  } catch (e) {
    await failed(e, 'session-kept-failure.png');
  }
  await report('done', true);
  await test({ op: 'tray', id: 'quit' });
})();
