// The motion library's objects as the image's service table uses them.
#pragma once

class MtqQelService;

// "zma".
MtqQelService& mtq_motion_service();
