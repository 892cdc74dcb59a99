// The login form. With auto_login_ms set (start option or /__test/config) the page fills
// the form and submits it by itself after that delay, as a person would.
(async () => {
  if (new URLSearchParams(location.search).has('error')) {
    document.getElementById('login_error').hidden = false;
  }
  const { auto_login_ms: delay } = await (await fetch('/api/login-page')).json();
  if (delay > 0) {
    setTimeout(() => {
      document.getElementById('user_email').value = 'auto-login@example.test';
      document.getElementById('user_password').value = 'auto-login';
      document.getElementById('login_form').requestSubmit();
    }, delay);
  }
})();
