// Every room library holds at least this file, so a room without code yet still links.
