import { useCallback, useEffect, useRef, useState } from 'react';
import type { GlobalTradingConfig } from '../../config/tradingConfiguration';
import { formOf, type ConfigForm } from './configForm';

export type FormChange = ConfigForm | ((form: ConfigForm) => ConfigForm);

// The working copy follows the stored configuration: each reload replaces
// unsaved edits. Held beside the state for the handlers that run between drawings.
export function useConfigForm(stored: GlobalTradingConfig | null, currentMode: string) {
  const [form, setFormState] = useState<ConfigForm>(() => formOf(null));
  const held = useRef(form);

  const setForm = useCallback((change: FormChange) => {
    held.current = typeof change === 'function' ? change(held.current) : change;
    setFormState(held.current);
  }, []);

  useEffect(() => {
    if (stored) setForm(formOf(stored));
  }, [stored, setForm]);

  useEffect(() => {
    setForm((current) => ({ ...current, trading_mode: currentMode }));
  }, [currentMode, setForm]);

  return { form, held, setForm };
}
