// Placeholder panel: shows the settings loaded from the host (replaced by the real panel).
import { useEffect, useState } from 'preact/hooks';
import { insideApp, invoke } from '../shell';

export function PanelView() {
  const [settings, setSettings] = useState<unknown>(null);
  useEffect(() => {
    if (insideApp) invoke('get_settings').then(setSettings, () => setSettings(null));
  }, []);
  return (
    <div class="app">
      <pre id="settings">{JSON.stringify(settings)}</pre>
    </div>
  );
}
