// The kind in which an image or its thumbnail travels from the server: 0 uncompressed ("raw"),
// 1 JPEG ("jpg"), 2 the compressed transfer (named by the study's compression). The load task
// chooses the request class of each frame and thumbnail by it.
#pragma once

class CDcvImage;

// Every image and every thumbnail travels compressed.
int GetTransferCompressionKind(const CDcvImage* image, bool thumbnail);
