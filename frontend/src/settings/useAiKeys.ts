import { useCallback, useRef, useState } from 'react';
import { invoke } from '../bridge';
import { failureText } from '../bridge/errors';
import { useTimeouts } from '../shared/useTimeouts';
import { keysFromAnswer, NO_KEYS, type AiKeys, type AiServiceName } from './aiServices';

export interface KeyMessage {
  type: 'success' | 'error';
  text: string;
}

const SHOWN_MS = 5000;

// The AI key cards' state. Saves and removals run under the page's busy flag;
// tests are guarded per card, so two services can be tested at once.
export function useAiKeys(setBusy: (busy: boolean) => void) {
  const [keys, setKeys] = useState<AiKeys>(NO_KEYS);
  const [savedKeys, setSavedKeys] = useState<AiKeys>(NO_KEYS);
  const [visible, setVisible] = useState<Record<AiServiceName, boolean>>({ openai: false, anthropic: false, gemini: false });
  const [testing, setTesting] = useState<ReadonlySet<AiServiceName>>(new Set());
  const [messages, setMessages] = useState<Partial<Record<AiServiceName, KeyMessage>>>({});
  const fields = useRef(keys);
  fields.current = keys;
  const later = useTimeouts();

  // Cleared 5 s later, whatever the card shows by then.
  const say = useCallback(
    (service: AiServiceName, type: KeyMessage['type'], text: string) => {
      setMessages((all) => ({ ...all, [service]: { type, text } }));
      later(() => setMessages((all) => ({ ...all, [service]: undefined })), SHOWN_MS);
    },
    [later],
  );

  const load = useCallback(async () => {
    try {
      const loaded = keysFromAnswer(await invoke('get_ai_api_keys'));
      setKeys(loaded);
      setSavedKeys(loaded);
    } catch (failure) {
      console.error('Failed to load AI API keys:', failure);
    }
  }, []);

  // The other two fields go along as they stand, saved or not.
  const store = useCallback(
    async (service: AiServiceName, value: string, done: string, failed: string) => {
      setBusy(true);
      try {
        await invoke('save_ai_api_keys', { keys: { ...fields.current, [service]: value } });
        setKeys((all) => ({ ...all, [service]: value }));
        setSavedKeys((all) => ({ ...all, [service]: value }));
        say(service, 'success', done);
      } catch (failure) {
        say(service, 'error', `${failed}${failureText(failure)}`);
      } finally {
        setBusy(false);
      }
    },
    [say, setBusy],
  );

  const save = (service: AiServiceName) =>
    store(service, fields.current[service], 'API key saved successfully', 'Failed to save API key: ');
  const remove = (service: AiServiceName) => store(service, '', 'API key removed successfully', 'Failed to remove API key: ');

  const test = async (service: AiServiceName) => {
    const apiKey = fields.current[service];
    if (apiKey.trim() === '') {
      say(service, 'error', 'Please enter an API key to test');
      return;
    }
    setTesting((all) => new Set(all).add(service));
    try {
      const answer = await invoke<{ success?: unknown; message?: unknown }>('test_ai_api_key', { service, apiKey });
      if (answer?.success === true) {
        const text = typeof answer.message === 'string' && answer.message !== '' ? answer.message : 'API key is valid and working!';
        say(service, 'success', text);
      } else {
        say(service, 'error', 'API key test failed');
      }
    } catch (failure) {
      say(service, 'error', `API key test failed: ${failureText(failure)}`);
    } finally {
      setTesting((all) => {
        const next = new Set(all);
        next.delete(service);
        return next;
      });
    }
  };

  return {
    keys,
    savedKeys,
    visible,
    testing,
    messages,
    load,
    save,
    remove,
    test,
    setKey: (service: AiServiceName, value: string) => setKeys((all) => ({ ...all, [service]: value })),
    toggleVisible: (service: AiServiceName) => setVisible((all) => ({ ...all, [service]: !all[service] })),
  };
}

export type AiKeysState = ReturnType<typeof useAiKeys>;
