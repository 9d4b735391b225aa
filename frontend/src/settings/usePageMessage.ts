import { useCallback, useState } from 'react';
import { useTimeouts } from '../shared/useTimeouts';

export type MessageType = 'success' | 'error' | 'warning' | 'info';

export interface PageMessage {
  type: MessageType;
  text: string;
}

const SHOWN_MS = 5000;

// The page's one message. Each timed message clears whatever message is shown
// 5 s later: a timer is never cancelled, so an earlier one clears a later message too.
export function usePageMessage() {
  const [message, setMessage] = useState<PageMessage | null>(null);
  const later = useTimeouts();

  const show = useCallback(
    (type: MessageType, text: string, timed = true) => {
      setMessage({ type, text });
      if (timed) later(() => setMessage(null), SHOWN_MS);
    },
    [later],
  );

  return { message, show };
}
