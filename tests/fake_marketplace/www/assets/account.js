// The account menu of a logged-in page. The local-storage entry is written before the menu
// shows "マイページトップ", so a saved login state taken at that moment holds both.
(async () => {
  const response = await fetch('/api/session');
  if (!response.ok) {
    location.assign('/user_login/login');
    return;
  }
  const { email } = await response.json();
  localStorage.setItem('morvu.session.user', email);
  const menu = document.getElementById('account-menu').content.cloneNode(true);
  menu.querySelector('.account-user').textContent = email;
  document.getElementById('dropDown-account').append(menu);
})();
