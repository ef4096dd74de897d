// NeetCode login check. Reads the site's persisted Firebase sign-in record from IndexedDB
// and returns {displayName, email, githubUserId, photoURL} (each null when missing), or
// null when nobody is signed in. It never creates or upgrades a database: opening one
// that does not exist yet is aborted. Any failure gives null.
(async () => {
  const DB_NAME = 'firebaseLocalStorageDb';
  const STORE = 'firebaseLocalStorage';
  const GITHUB_PROVIDER = 'github.com';
  const text = (v) => (v === undefined || v === null || v === '' ? null : String(v));
  try {
    if (typeof indexedDB.databases === 'function') {
      const list = await indexedDB.databases();
      if (!list.some((d) => d && d.name === DB_NAME)) return null;
    }
    const db = await new Promise((resolve) => {
      let request;
      try {
        request = indexedDB.open(DB_NAME);
      } catch (e) {
        resolve(null);
        return;
      }
      // Opening without a version upgrades only a database that does not exist yet.
      request.onupgradeneeded = () => {
        try { request.transaction.abort(); } catch (e) { /* already ending */ }
      };
      request.onsuccess = () => resolve(request.result);
      request.onerror = (event) => { if (event && event.preventDefault) event.preventDefault(); resolve(null); };
      request.onblocked = () => resolve(null);
    });
    if (!db) return null;
    try {
      if (!db.objectStoreNames.contains(STORE)) return null;
      const records = await new Promise((resolve, reject) => {
        const request = db.transaction(STORE, 'readonly').objectStore(STORE).getAll();
        request.onsuccess = () => resolve(request.result || []);
        request.onerror = () => reject(request.error);
      });
      const record = records.find((r) => r && typeof r.fbase_key === 'string' && r.fbase_key.startsWith('firebase:authUser'));
      if (!record || !record.value || typeof record.value !== 'object') return null;
      const user = record.value;
      const identities = Array.isArray(user.providerData) ? user.providerData : [];
      const github = identities.find((p) => p && p.providerId === GITHUB_PROVIDER) || null;
      return {
        displayName: text(user.displayName),
        email: text(user.email),
        githubUserId: github ? text(github.uid) : null,
        photoURL: text(user.photoURL) || (github ? text(github.photoURL) : null),
      };
    } finally {
      db.close();
    }
  } catch (e) {
    return null;
  }
})()
