// Item icons are the one kind of picture the page loads by address, from the site's API base.
export function itemIconUrl(apiBase: string | null | undefined, fileName: string | null | undefined): string | null {
  if (!apiBase || !fileName) return null;
  if (!/^[A-Za-z0-9_.-]+\.png$/i.test(fileName)) return null;
  return `${apiBase.replace(/\/+$/, "")}/api/items/icon/${fileName}`;
}
