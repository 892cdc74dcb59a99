// Fills the account menu (#dropDown-account, from the page's #account-menu template) when
// there is a session; resolves to whether there is one. The local-storage entry is written
// before the menu shows "マイページトップ", so a saved login state taken at that moment holds
// both.
async function showAccountMenu() {
  const response = await fetch('/api/session');
  if (!response.ok) return false;
  const { email } = await response.json();
  localStorage.setItem('morvu.session.user', email);
  const menu = document.getElementById('account-menu').content.cloneNode(true);
  menu.querySelector('.account-user').textContent = email;
  document.getElementById('dropDown-account').append(menu);
  return true;
}
