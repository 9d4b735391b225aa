import { useCallback, useEffect, useRef, useState } from 'react';

export type NotificationType = 'success' | 'error' | 'info';

export interface Notification {
  message: string;
  type: NotificationType;
}

export const NOTIFICATION_MS = 4000;

export type Notify = (message: string, type: NotificationType, options?: { sticky?: boolean }) => void;

// One notice at a time; it goes after 4 s unless it is to stay until the next one.
export function useNotification(): { notification: Notification | null; notify: Notify } {
  const [notification, setNotification] = useState<Notification | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  const notify = useCallback<Notify>((message, type, options) => {
    clearTimeout(timer.current);
    setNotification({ message, type });
    if (!options?.sticky) timer.current = setTimeout(() => setNotification(null), NOTIFICATION_MS);
  }, []);

  useEffect(() => () => clearTimeout(timer.current), []);
  return { notification, notify };
}
