# Vorio core: start-up, service loop, endpoints, control endpoint, diagnostics.
list(APPEND vorio_sources)
