// The host's ktr reader, added with the recorder.
