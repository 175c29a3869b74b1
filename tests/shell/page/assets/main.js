// Proves what the page relies on under our scheme: modules, dynamic imports, fonts, storage, the policy.
const checks = {};
checks.module = true;
checks.secure_context = window.isSecureContext;
checks.inline_script_blocked = window.__inline_script_ran !== true;
checks.nonce_style = getComputedStyle(document.body).backgroundColor === 'rgb(1, 2, 3)';
const count = Number(localStorage.getItem('vy-test-count') || '0') + 1;
localStorage.setItem('vy-test-count', String(count));
checks.storage_count = count;
window.__checks = (async () => {
  try {
    const chunk = await import('/assets/chunk.js');
    checks.dynamic_import = chunk.answer === 42;
  } catch (e) { checks.dynamic_import = 'error ' + e; }
  try {
    const face = new FontFace('VyTest', 'url(/assets/font.ttf)');
    await face.load();
    checks.font = face.status === 'loaded';
  } catch (e) { checks.font = 'error ' + e; }
  try {
    await fetch('https://example.invalid/');
    checks.remote_fetch_blocked = false;
  } catch (e) { checks.remote_fetch_blocked = true; }
  try {
    await navigator.clipboard.writeText('vy-clip');
    checks.clipboard = (await navigator.clipboard.readText()) === 'vy-clip';
  } catch (e) { checks.clipboard = 'error ' + e; }
  return checks;
})();
